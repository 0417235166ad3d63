# The installed qarn package: the imported target qarn::qarn, the shared library with the
# directory of qarn.h. A host needs no other package: Expat stays behind the library.
include(${CMAKE_CURRENT_LIST_DIR}/qarn-targets.cmake)
