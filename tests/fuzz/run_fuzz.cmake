# Runs the built fuzzer for SECONDS seconds over a fresh corpus folder that starts as a
# copy of the checked-in seeds, so every run starts from the same inputs. Any crash,
# sanitizer report or failed check fails the test.
if(NOT EXISTS ${FUZZER})
  message(FATAL_ERROR "the fuzzer ${FUZZER} is not built: build its target")
endif()
set(corpus ${OUT_DIR}/corpus)
file(REMOVE_RECURSE ${corpus})
file(MAKE_DIRECTORY ${corpus})
file(GLOB seeds ${SEEDS}/*)
file(COPY ${seeds} DESTINATION ${corpus})
set(ENV{ASAN_OPTIONS} "detect_leaks=1:abort_on_error=0")
set(ENV{UBSAN_OPTIONS} "halt_on_error=1:print_stacktrace=1")
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048
          -artifact_prefix=${OUT_DIR}/ ${corpus}
  RESULT_VARIABLE ran)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "the fuzzer found a fault (exit ${ran}); see the artifact in ${OUT_DIR}")
endif()
