cmake_minimum_required(VERSION 3.25)
# Runs corvane-run with ARGS in CASE_DIR and checks its exit status and the
# regular expressions its standard error and output must match; a JUnit file
# or a trace the run wrote is read back with Python.
execute_process(
  COMMAND ${RUNNER} ${ARGS}
  WORKING_DIRECTORY ${CASE_DIR}
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE status)
set(report "exit status ${status}\nstdout:\n${out}\nstderr:\n${err}")
if(NOT status STREQUAL STATUS)
  message(FATAL_ERROR "expected exit status ${STATUS}; ${report}")
endif()
if(NOT STDERR_RE STREQUAL "" AND NOT err MATCHES "${STDERR_RE}")
  message(FATAL_ERROR "stderr does not match: ${STDERR_RE}\n${report}")
endif()
if(NOT STDOUT_RE STREQUAL "" AND NOT out MATCHES "${STDOUT_RE}")
  message(FATAL_ERROR "stdout does not match: ${STDOUT_RE}\n${report}")
endif()
# Every failure is one line on stderr (panel lines aside).
if(NOT status STREQUAL "0" AND NOT "--version" IN_LIST ARGS AND NOT "test" IN_LIST ARGS)
  string(REGEX REPLACE "panel [A-Z0-9]+ [01]\n" "" said "${err}")
  string(REGEX MATCHALL "\n" lines "${said}")
  list(LENGTH lines n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "expected one line on stderr besides panel lines; ${report}")
  endif()
endif()
foreach(arg IN LISTS ARGS)
  if(arg MATCHES "junit\\.xml$")
    execute_process(COMMAND python3 -c [=[
import sys, xml.etree.ElementTree as ET
suite = ET.parse(sys.argv[1]).getroot().find('testsuite')
cases = {c.get('name'): c for c in suite.findall('testcase')}
assert suite.attrib | {'tests': '7', 'failures': '2', 'errors': '1'} == suite.attrib, suite.attrib
assert all('.' not in c.get('classname') for c in cases.values()), [c.get('classname') for c in cases.values()]
echo = cases['broken echo'].find('failure')
assert 'broken.yaml:7' in echo.get('message')
assert 'uart echo on UART1' in cases['broken echo'].find('system-out').text
# Refused before it ran: an error, not a failure.
assert cases['refused'].find('failure') is None
assert 'refused.yaml:4: unknown step' in cases['refused'].find('error').get('message')
# The script's error is quoted whole, its first line and every caller.
deep = cases['deep_error'].find('failure').get('message')
assert 'implicit type conversion is prohibited  at deep_error.js:3' in deep and 'at deep_error.js:8' in deep, deep
]=] ${arg} RESULT_VARIABLE bad ERROR_VARIABLE why)
    if(bad)
      message(FATAL_ERROR "the JUnit file is not what it should be: ${why}")
    endif()
  elseif(arg MATCHES "trace\\.jsonl$")
    execute_process(COMMAND python3 -c [=[
import sys, json
rows = [json.loads(line) for line in open(sys.argv[1])]
kinds = {r['kind'] for r in rows}
assert kinds >= {'event', 'panel', 'uart-in', 'uart-out', 'log'}, kinds
assert all(isinstance(r['t'], float) for r in rows)
assert [r['t'] for r in rows] == sorted(r['t'] for r in rows)
assert {'kind': 'panel', 'label': 'OUT1', 'level': 1}.items() <= next(r for r in rows if r['kind'] == 'panel' and r['label'] == 'OUT1').items()
assert any(r['kind'] == 'event' and r['msg'] == 3 and r['level'] == 1 for r in rows)
assert any(r['kind'] == 'uart-out' and r['hex'] == '70 69 6e 67' for r in rows)
assert any(r['kind'] == 'event' and r['msg'] == 0 and r['port'] == 2 and r['data'] == '61 64 63' for r in rows)
]=] ${arg} RESULT_VARIABLE bad ERROR_VARIABLE why)
    if(bad)
      message(FATAL_ERROR "the trace is not what it should be: ${why}")
    endif()
  endif()
endforeach()
