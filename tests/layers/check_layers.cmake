# The folder check: every folder of src/ may include headers of its own folder and of the
# folders below it in the layer order (QUORBEL_LIBS in the top CMakeLists.txt, lowest
# first), never of a folder above it. A folder missing from the order fails with a line
# that says where to add it. Inside src/platform/, the interfaces sit below each desktop
# layer (linux/), which nothing but src/app/ and the layer itself includes. Nothing in src/
# includes a header of the test support (a folder of tests/support/: the fakes, the test
# programs' helpers), which is no part of the program.
# Run with -DSRC_DIR=<src> -DLAYERS=<the order> -DSUPPORT_DIR=<tests/support>.
cmake_minimum_required(VERSION 3.25)

if(NOT IS_DIRECTORY "${SUPPORT_DIR}")
  message(FATAL_ERROR "SUPPORT_DIR must name tests/support (given: \"${SUPPORT_DIR}\")")
endif()

set(rank 0)
foreach(layer IN LISTS LAYERS)
  set(rank_${layer} ${rank})
  math(EXPR rank "${rank} + 1")
endforeach()
string(REPLACE ";" " " order "${LAYERS}")
message(STATUS "layers, lowest first: ${order}")

set(faults "")
set(checked 0)
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SRC_DIR} ${SRC_DIR}/*)
foreach(folder IN LISTS entries)
  if(NOT IS_DIRECTORY ${SRC_DIR}/${folder})
    continue()
  endif()
  if(NOT DEFINED rank_${folder})
    string(APPEND faults "  src/${folder}/ is not in the layer order: add it to QUORBEL_LIBS in "
                         "CMakeLists.txt, above the folders it includes and below those that "
                         "include it\n")
    continue()
  endif()
  file(GLOB_RECURSE files ${SRC_DIR}/${folder}/*.h ${SRC_DIR}/${folder}/*.cpp)
  foreach(file IN LISTS files)
    math(EXPR checked "${checked} + 1")
    file(RELATIVE_PATH shown ${SRC_DIR}/.. ${file})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z0-9_]+/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"(([a-z0-9_]+)/[^\"]*)\".*" "\\1" header
                           "${line}")
      string(REGEX REPLACE "/.*" "" target "${header}")
      # A desktop layer sits above the platform's interfaces: only the choice of desktop
      # layer (src/app/) and the layer itself include it.
      if(header MATCHES "^platform/[a-z0-9_]+/")
        string(REGEX REPLACE "^platform/([a-z0-9_]+)/.*" "\\1" sub "${header}")
        file(RELATIVE_PATH inside ${SRC_DIR} ${file})
        if(NOT folder STREQUAL "app" AND NOT inside MATCHES "^platform/${sub}/")
          string(APPEND faults "  ${shown} includes ${header}: only src/app/ and "
                               "src/platform/${sub}/ itself may include src/platform/${sub}/\n")
        endif()
        continue()
      endif()
      if(NOT IS_DIRECTORY ${SRC_DIR}/${target})
        if(IS_DIRECTORY ${SUPPORT_DIR}/${target})
          string(APPEND faults "  ${shown} includes ${header}: tests/support/${target}/ is test "
                               "support, no part of the program\n")
        endif()
        continue()
      endif()
      if(target STREQUAL folder)
        continue()
      endif()
      if(NOT DEFINED rank_${target})
        string(APPEND faults "  ${shown} includes ${header}, whose folder src/${target}/ is not "
                             "in the layer order\n")
      elseif(rank_${target} GREATER rank_${folder})
        string(APPEND faults "  ${shown} includes ${header}: ${target} sits above ${folder} "
                             "in the layer order\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "upward includes or unplaced folders:\n${faults}")
endif()
message(STATUS "no upward include in ${checked} files")
