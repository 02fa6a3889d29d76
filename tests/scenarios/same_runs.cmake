cmake_minimum_required(VERSION 3.25)
# Runs corvane-run with ARGS three times in CASE_DIR, each with its own
# --trace, and checks that the exit status is 0 (9 with --timeout) and that
# the three logs and the three traces are the same byte for byte; COUNT
# (TEXT=N, optional): the log has N lines holding TEXT.
file(MAKE_DIRECTORY ${OUT_DIR})
foreach(i 1 2 3)
  execute_process(
    COMMAND ${RUNNER} ${ARGS} --trace ${OUT_DIR}/same_run_${i}.jsonl
    WORKING_DIRECTORY ${CASE_DIR}
    OUTPUT_FILE ${OUT_DIR}/same_run_${i}.log
    ERROR_VARIABLE err
    RESULT_VARIABLE status)
  if(NOT status STREQUAL "0" AND NOT (status STREQUAL "9" AND "--timeout" IN_LIST ARGS))
    message(FATAL_ERROR "run ${i}: exit status ${status}\n${err}")
  endif()
endforeach()
foreach(what log jsonl)
  foreach(i 2 3)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT_DIR}/same_run_1.${what} ${OUT_DIR}/same_run_${i}.${what}
                    RESULT_VARIABLE differ)
    if(differ)
      message(FATAL_ERROR "run ${i}'s ${what} differs from run 1's (${OUT_DIR}/same_run_*.${what})")
    endif()
  endforeach()
endforeach()
file(SIZE ${OUT_DIR}/same_run_1.jsonl size)
if(size LESS 1000)
  message(FATAL_ERROR "the trace is too short to show anything (${size} bytes)")
endif()
if(DEFINED COUNT)
  string(REPLACE "=" ";" want "${COUNT}")
  list(GET want 0 text)
  list(GET want 1 n)
  file(STRINGS ${OUT_DIR}/same_run_1.log lines REGEX "${text}")
  list(LENGTH lines seen)
  if(NOT seen EQUAL n)
    message(FATAL_ERROR "${seen} lines with ${text} in the log, not ${n}")
  endif()
endif()
