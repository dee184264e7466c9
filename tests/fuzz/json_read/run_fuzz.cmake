# Builds json_read_fuzz with clang and libFuzzer, then runs it over the seeds for
# SECONDS seconds. Any crash, sanitizer report or failed check fails the test.
set(bin ${OUT_DIR}/json_read_fuzz)
execute_process(
  COMMAND ${CLANGXX} -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined
          -fno-sanitize-recover=all -I${SRC_DIR}
          ${FUZZ_DIR}/json_read_fuzz.cpp
          ${SRC_DIR}/records/json_read.cpp ${SRC_DIR}/records/json_write.cpp
          ${SRC_DIR}/support/text.cpp
          -lfmt -licuuc -o ${bin}
  RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building the fuzzer failed: ${built}")
endif()
set(corpus ${OUT_DIR}/corpus)
file(MAKE_DIRECTORY ${corpus})
set(ENV{ASAN_OPTIONS} "detect_leaks=1:abort_on_error=0")
set(ENV{UBSAN_OPTIONS} "halt_on_error=1:print_stacktrace=1")
execute_process(
  COMMAND ${bin} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048
          -artifact_prefix=${OUT_DIR}/ ${corpus} ${FUZZ_DIR}/seeds
  RESULT_VARIABLE ran)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "the fuzzer found a fault (exit ${ran}); see the artifact in ${OUT_DIR}")
endif()
