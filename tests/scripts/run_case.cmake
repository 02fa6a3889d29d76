# Runs one script case and compares its log with the expected one.
# LOCALE (optional): the run's LC_ALL; a missing locale fails the case.
if(DEFINED LOCALE)
  execute_process(COMMAND locale -a OUTPUT_VARIABLE locales)
  string(REPLACE "UTF-8" "utf8" want "${LOCALE}")
  string(REPLACE "." "\\." want "${want}")
  if(NOT locales MATCHES "(^|\n)${want}(\n|$)")
    message(FATAL_ERROR "${NAME}: the locale ${LOCALE} is missing; scripts/install-deps.sh generates it")
  endif()
  set(ENV{LC_ALL} "${LOCALE}")
endif()
set(args "")
if(EXISTS ${CASE_DIR}/${NAME}.args)
  file(READ ${CASE_DIR}/${NAME}.args args_text)
  string(STRIP "${args_text}" args_text)
  separate_arguments(args UNIX_COMMAND "${args_text}")
endif()
if(NOT EXISTS ${CASE_DIR}/${NAME}.log)
  message(FATAL_ERROR "${NAME}.log is missing")
endif()
execute_process(
  COMMAND ${RUNNER} ${args} ${NAME}.js
  WORKING_DIRECTORY ${CASE_DIR}
  OUTPUT_VARIABLE actual
  ERROR_VARIABLE stderr_text
  RESULT_VARIABLE status)
file(READ ${CASE_DIR}/${NAME}.log expected)
# NAME.status (optional) holds the exit status the run must end with.
if(EXISTS ${CASE_DIR}/${NAME}.status)
  file(READ ${CASE_DIR}/${NAME}.status want_status)
  string(STRIP "${want_status}" want_status)
  if(NOT status STREQUAL want_status)
    message(FATAL_ERROR "${NAME}: exit status ${status}, expected ${want_status}\nstdout:\n${actual}\nstderr:\n${stderr_text}")
  endif()
endif()
if(NOT actual STREQUAL expected)
  string(RANDOM LENGTH 8 tag)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.${tag}.actual.log)
  file(WRITE ${out} "${actual}")
  execute_process(COMMAND diff -u --label expected --label actual ${CASE_DIR}/${NAME}.log ${out}
                  OUTPUT_VARIABLE diff_text)
  file(REMOVE ${out})
  message(FATAL_ERROR "${NAME}: the log differs (exit status ${status}):\n${diff_text}\nstderr:\n${stderr_text}")
endif()
