# What `cmake --install` puts under the prefix: the header, the shared library (on linux
# libqarn.so.1.0.0 with its links; on win32 qarn.dll in bin/ and its import library
# libqarn.dll.a in lib/), a pkg-config file and a CMake package with the target qarn::qarn.
# Expat is the library's own business (linked into qarn.dll; on linux libqarn.so loads
# libexpat.so), so neither file names it: a host compiles and links with the header and the
# library alone.
include(CMakePackageConfigHelpers)

install(TARGETS qarn EXPORT qarn-targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/qarn.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The pkg-config file finds the prefix from its own place, as the CMake package does, so a
# prefix given only at install time (cmake --install --prefix) holds.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(QARN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(QARN_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH up "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(QARN_PC_PREFIX "\${pcfiledir}/${up}")
  set(QARN_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(QARN_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(QARN_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/qarn.pc.in ${PROJECT_BINARY_DIR}/qarn.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qarn.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(QARN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qarn)
install(EXPORT qarn-targets NAMESPACE qarn:: DESTINATION ${QARN_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qarn-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/qarn-config.cmake ${PROJECT_BINARY_DIR}/qarn-config-version.cmake
  DESTINATION ${QARN_CMAKE_DIR})
