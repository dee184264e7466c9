# The layout check on a planted tree: a file clang-format would change is named, a file in
# the layout is not, and a tree with only the latter passes.
# Run with -DCHECK=<check_format.cmake> -DCLANG_FORMAT=<clang-format> -DWORK_DIR=<scratch>.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/src/a ${WORK_DIR}/tests/b)
file(WRITE ${WORK_DIR}/.clang-format "BasedOnStyle: Google\nColumnLimit: 100\n")
file(WRITE ${WORK_DIR}/src/a/good.h "#pragma once\n\nint good(int x);\n")
file(WRITE ${WORK_DIR}/tests/b/bad_test.cpp "int  bad( int x ){return x;}\n")

function(run_check out_var rc_var)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR} -DCLANG_FORMAT=${CLANG_FORMAT} -P ${CHECK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${out_var} "${out}${err}" PARENT_SCOPE)
  set(${rc_var} ${rc} PARENT_SCOPE)
endfunction()

run_check(out rc)
if(rc EQUAL 0)
  message(FATAL_ERROR "an unformatted file passed the check:\n${out}")
endif()
if(NOT out MATCHES "tests/b/bad_test.cpp")
  message(FATAL_ERROR "the unformatted file is not named:\n${out}")
endif()
if(out MATCHES "good.h")
  message(FATAL_ERROR "a file in the layout is named:\n${out}")
endif()

file(REMOVE ${WORK_DIR}/tests/b/bad_test.cpp)
run_check(out rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a tree in the layout failed the check:\n${out}")
endif()
message(STATUS "the layout check names what differs and passes a tree in the layout")
