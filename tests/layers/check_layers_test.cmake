# The folder check on planted trees: a clean tree passes, and each kind of fault fails
# with the line that names it. Run with -DCHECK=<check_layers.cmake> -DWORK_DIR=<scratch>.
cmake_minimum_required(VERSION 3.25)

set(layers support platform windows app)
set(failures "")

# Plants FILES (path relative to the tree, then its text, never empty) beside a tests/support of two
# folders, runs the check, and expects it to pass (no EXPECT) or to fail with EXPECT in
# its message.
function(check_case name)
  cmake_parse_arguments(C "" "EXPECT" "FILES" ${ARGN})
  set(tree ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree}/support/fake_platform ${tree}/support/test_env)
  foreach(dir IN LISTS layers)
    file(MAKE_DIRECTORY ${tree}/src/${dir})
  endforeach()
  list(LENGTH C_FILES n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET C_FILES ${i} path)
    list(GET C_FILES ${j} text)
    file(WRITE ${tree}/${path} "${text}\n")
  endforeach()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSRC_DIR=${tree}/src "-DLAYERS=${layers}" -DSUPPORT_DIR=${tree}/support
            -P ${CHECK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(said "${out}${err}")
  if(NOT C_EXPECT)
    if(NOT rc EQUAL 0)
      set(failures "${failures}  ${name}: expected to pass, failed with:\n${said}\n" PARENT_SCOPE)
    endif()
  elseif(rc EQUAL 0)
    set(failures "${failures}  ${name}: expected to fail with \"${C_EXPECT}\", passed\n" PARENT_SCOPE)
  else()
    string(FIND "${said}" "${C_EXPECT}" at)
    if(at EQUAL -1)
      set(failures "${failures}  ${name}: expected \"${C_EXPECT}\" in:\n${said}\n" PARENT_SCOPE)
    endif()
  endif()
endfunction()

check_case(clean
  FILES src/support/log.h "#pragma once"
        src/platform/clock.h "#include \"support/log.h\""
        src/platform/linux/gtk.h "#include \"platform/clock.h\"\n#include \"platform/linux/pulse.h\""
        src/windows/tray.cpp "#include \"platform/clock.h\"\n#include <gtest/gtest.h>"
        src/app/run.cpp "#include \"windows/tray.h\"\n#include \"platform/linux/gtk.h\"")
check_case(upward_include
  FILES src/support/log.cpp "#include \"windows/tray.h\""
  EXPECT "src/support/log.cpp includes windows/tray.h: windows sits above support")
check_case(desktop_layer_outside_app
  FILES src/windows/tray.cpp "#include \"platform/linux/gtk.h\""
  EXPECT "src/windows/tray.cpp includes platform/linux/gtk.h: only src/app/ and src/platform/linux/")
check_case(fakes_in_the_program
  FILES src/app/run.cpp "#include \"fake_platform/fake_platform.h\""
  EXPECT "src/app/run.cpp includes fake_platform/fake_platform.h: tests/support/fake_platform/ is test support")
check_case(test_support_below_app
  FILES src/platform/clock.cpp "  #  include \"test_env/deadline.h\""
  EXPECT "src/platform/clock.cpp includes test_env/deadline.h: tests/support/test_env/ is test support")
check_case(unplaced_folder
  FILES src/extra/thing.h "#pragma once"
  EXPECT "src/extra/ is not in the layer order")

if(failures)
  message(FATAL_ERROR "the folder check judged planted trees wrongly:\n${failures}")
endif()
message(STATUS "the folder check judged every planted tree rightly")
