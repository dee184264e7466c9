# The layout check: every C++ file of src/ and tests/ is as the repository's .clang-format
# writes it. A file that differs fails the check by name, with the command that mends it.
# Run with -DSOURCE_DIR=<the project> -DCLANG_FORMAT=<clang-format>.
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${CLANG_FORMAT}")
  message(FATAL_ERROR "CLANG_FORMAT must name clang-format (given: \"${CLANG_FORMAT}\")")
endif()

file(GLOB_RECURSE files
  ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp
  ${SOURCE_DIR}/tests/*.h ${SOURCE_DIR}/tests/*.cpp)
list(SORT files)

# One run over every file: clang-format names each line that differs as
# "<file>:<line>:<col>: error: code should be clang-formatted", and goes on to the next file.
execute_process(
  COMMAND ${CLANG_FORMAT} --style=file --dry-run --Werror ${files}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE rc
  OUTPUT_QUIET
  ERROR_VARIABLE report)
string(REGEX MATCHALL "[^\n]*:[0-9]+:[0-9]+: (error|warning): code should be clang-formatted"
       hits "${report}")
set(unformatted "")
foreach(hit IN LISTS hits)
  string(REGEX REPLACE ":[0-9]+:[0-9]+: .*" "" file "${hit}")
  file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
  list(APPEND unformatted ${shown})
endforeach()
list(REMOVE_DUPLICATES unformatted)
if(NOT rc EQUAL 0 AND NOT unformatted)
  message(FATAL_ERROR "clang-format failed (${rc}):\n${report}")
endif()
list(JOIN unformatted "\n  " unformatted)

list(LENGTH files checked)
if(unformatted)
  message(FATAL_ERROR "not in the repository's layout (mend with clang-format -i <file>):\n"
                      "  ${unformatted}")
endif()
message(STATUS "${checked} files in the repository's layout")
