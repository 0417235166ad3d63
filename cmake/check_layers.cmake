# Checks that includes point down the engine's layers, as a test:
#   cmake -DSOURCE_DIR=<tree> -DEXCEPTIONS=<file> -P check_layers.cmake
#
# A file under src/ belongs to the layer named by its first folder; it may include its own
# layer and those before it in QARN_LAYERS, never one after. Inside a stage, the language
# folders sql/ and xquery/ never include each other (shared pieces live in the stage's own
# folder). A header in tests/<d>/ must not share its name with one in src/<d>/: both folders
# are on the include path, so one would hide the other.
#
# A leaf header (QARN_LEAF_HEADERS) includes no engine header, so every layer may include it:
# the error list is one, as the OS layer reports error numbers too.
#
# The names of error numbers stand in util/error_list.h only: no ERR_ name is defined anywhere
# else in src/, and no Fail( is handed a bare number. Likewise a token's flag bits (TF_, TX_)
# are named in parser/token_flags.h only, where each is checked to be a bit of its own.
#
# EXCEPTIONS lists the upward includes still to be removed, one "src/<file> -> <included>"
# a line. An include listed there that no longer occurs is an error as well, so the list can
# only shrink.
cmake_minimum_required(VERSION 3.25)

set(QARN_LAYERS platform util storage parser xml builder interp xquery instance api)
set(QARN_LEAF_HEADERS util/error_list.h)

if(NOT SOURCE_DIR OR NOT EXISTS "${SOURCE_DIR}/src")
  message(FATAL_ERROR "check_layers: SOURCE_DIR must name a tree with a src folder")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

set(allowed "")
if(EXCEPTIONS)
  file(STRINGS "${EXCEPTIONS}" exception_lines)
  foreach(line IN LISTS exception_lines)
    string(STRIP "${line}" line)
    if(line AND NOT line MATCHES "^#")
      list(APPEND allowed "${line}")
    endif()
  endforeach()
endif()

# The layer of a path below src/ (its first folder), that layer's place in the order (-1 for
# none), and the language folder below the layer, if any.
function(split_path path prefix)
  string(REPLACE "/" ";" parts "${path}")
  list(GET parts 0 layer)
  list(FIND QARN_LAYERS "${layer}" level)
  list(LENGTH parts depth)
  set(language "")
  if(depth GREATER 2)
    list(GET parts 1 language)
  endif()
  set(${prefix}_layer "${layer}" PARENT_SCOPE)
  set(${prefix}_level "${level}" PARENT_SCOPE)
  set(${prefix}_language "${language}" PARENT_SCOPE)
endfunction()

set(faults "")
set(seen "")
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cpp")
list(SORT sources)
foreach(source IN LISTS sources)
  split_path("${source}" from)
  file(STRINGS "${SOURCE_DIR}/src/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" target "${line}")
    split_path("${target}" to)
    set(entry "src/${source} -> ${target}")
    set(fault "")
    list(FIND QARN_LEAF_HEADERS "${source}" from_leaf)
    list(FIND QARN_LEAF_HEADERS "${target}" to_leaf)
    if(from_leaf GREATER_EQUAL 0)
      set(fault "a leaf header includes no engine header")
    elseif(to_leaf GREATER_EQUAL 0)
      # allowed from every layer
    elseif(from_level GREATER_EQUAL 0 AND to_level GREATER from_level)
      set(fault "upward include (${from_layer} below ${to_layer})")
    elseif(from_layer STREQUAL to_layer AND
           ((from_language STREQUAL "sql" AND to_language STREQUAL "xquery") OR
            (from_language STREQUAL "xquery" AND to_language STREQUAL "sql")))
      set(fault "include across the language folders of ${from_layer}")
    endif()
    if(fault)
      list(FIND allowed "${entry}" listed)
      if(listed GREATER_EQUAL 0)
        list(APPEND seen "${entry}")
      else()
        list(APPEND faults "${entry}: ${fault}")
      endif()
    endif()
  endforeach()
endforeach()

# Vocabulary: each error number and each token flag is named once, in its list.
foreach(source IN LISTS sources)
  if(NOT source STREQUAL "parser/token_flags.h")
    file(STRINGS "${SOURCE_DIR}/src/${source}" flags REGEX "(^|[^A-Za-z0-9_])T[FX]_[A-Z0-9_]+[ \t]*=[^=]")
    if(flags)
      list(APPEND faults "src/${source}: defines a token flag, which only parser/token_flags.h does")
    endif()
  endif()
  if(source STREQUAL "util/error_list.h")
    continue()
  endif()
  # (A line holding ';' comes back as several list items, so a fault names the file only.)
  file(STRINGS "${SOURCE_DIR}/src/${source}" bare REGEX "(^|[^A-Za-z0-9_])Fail\\([ \t]*[0-9]")
  if(bare)
    list(APPEND faults "src/${source}: Fail( is handed an error number without its name")
  endif()
  file(STRINGS "${SOURCE_DIR}/src/${source}" defined REGEX "(^|[^A-Za-z0-9_])ERR_[A-Z0-9_]+[ \t]*=[^=]")
  if(defined)
    list(APPEND faults "src/${source}: defines an error name, which only util/error_list.h does")
  endif()
endforeach()

foreach(entry IN LISTS allowed)
  list(FIND seen "${entry}" found)
  if(found LESS 0)
    list(APPEND faults "${entry}: listed in ${EXCEPTIONS} but no longer occurs (delete the line)")
  endif()
endforeach()

file(GLOB_RECURSE test_headers RELATIVE "${SOURCE_DIR}/tests" "${SOURCE_DIR}/tests/*.h")
foreach(header IN LISTS test_headers)
  if(EXISTS "${SOURCE_DIR}/src/${header}")
    list(APPEND faults "tests/${header}: hides src/${header} on the include path")
  endif()
endforeach()

if(faults)
  list(LENGTH faults count)
  string(REPLACE ";" "\n  " listing "${faults}")
  message(FATAL_ERROR "check_layers: ${count} fault(s):\n  ${listing}")
endif()
list(LENGTH sources count)
list(LENGTH seen waiting)
message(STATUS "check_layers: ${count} files, layers kept (${waiting} listed exceptions left)")
