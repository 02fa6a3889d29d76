# corvane-run's checks of its command line and the notices it gives on
# standard error: options naming devices the box lacks are refused, --pack
# never overwrites its source, a host port that cannot be opened and a
# container under another key word are told. Runs in the scratch folder WORK.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/ok.js "print('ok');\n")

set(failures "")
# expect(STATUS STDERR_REGEX ARGS...); STATUS "any" takes every status.
function(expect status pattern)
  execute_process(COMMAND ${RUNNER} ${ARGN} WORKING_DIRECTORY ${WORK} TIMEOUT 30
                  RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if((NOT status STREQUAL "any" AND NOT got STREQUAL status) OR NOT err MATCHES "${pattern}")
    set(failures "${failures}\n${ARGN}: status ${got} (want ${status}), stderr:\n${err}(want /${pattern}/)\n" PARENT_SCOPE)
  endif()
endfunction()

# Devices the box lacks; a count given later on the line still counts.
expect(64 "--uart 3: the box has 2 serial port\\(s\\); --uarts sets how many" --uart 3=pty ok.js)
expect(0 "^$" --uart 3=/dev/corvane-unused --uarts 3 ok.js)
expect(64 "--toggle IN3: the box has 1 input\\(s\\); --inputs sets how many" --toggle IN3 ok.js)
expect(0 "^$" --toggle IN3@1s --inputs 3 ok.js)
expect(64 "--set-adc 1: the box has no analog inputs; --adc sets how many" --set-adc 1=3.3 ok.js)
expect(64 "--set-adc ADC2: the box has DC, ADC1; --adc sets how many" --adc 2 --set-adc ADC2=1 ok.js)
expect(0 "^$" --set-adc DC=11 --adc 1 ok.js)

# A host port that cannot be opened: the run goes on, the user hears of it.
expect(0 "corvane-run: UART1 on /dev/corvane-no-such-port: cannot open it" --uart 1=/dev/corvane-no-such-port ok.js)

# --pack refuses to overwrite its source, however the path is written.
file(WRITE ${WORK}/src.js "print('packed');\n")
expect(64 "--pack would overwrite its source" --pack src.js ./src.js)
file(READ ${WORK}/src.js kept)
if(NOT kept STREQUAL "print('packed');\n")
  set(failures "${failures}\n--pack changed its source")
endif()

# A container packed under another key word runs, and the key word is blamed.
expect(0 "^$" --key-word ONEWORD1 --pack src.js boxed.js)
expect(0 "^$" --key-word ONEWORD1 boxed.js)
expect(any "boxed.js is encrypted and does not decrypt to text: the key word is likely wrong" --key-word TWOWORD2 boxed.js)

# A file the run cannot write whole (a full disk) fails the run with 73 and
# says so; so does the log on standard output.
expect(73 "cannot write /dev/full: No space left on device" --trace /dev/full ok.js)
expect(73 "cannot write /dev/full: No space left on device" --profile /dev/full ok.js)
expect(73 "cannot write /dev/full: No space left on device" --pack src.js /dev/full)
foreach(args "ok.js" "--disassemble;ok.js")
  execute_process(COMMAND ${RUNNER} ${args} WORKING_DIRECTORY ${WORK} OUTPUT_FILE /dev/full RESULT_VARIABLE got ERROR_VARIABLE err)
  if(NOT got STREQUAL "73" OR NOT err MATCHES "cannot write standard output")
    set(failures "${failures}\n${args} with stdout on a full disk: status ${got}, stderr:\n${err}")
  endif()
endforeach()
# What is read is bounded: no device that never ends, no file too large.
expect(73 "cannot write /dev/zero: not a regular file" --coverage /dev/zero ok.js)
expect(66 "cannot read /dev/zero: not a regular file" --pack /dev/zero out.js)
string(REPEAT "#234567890123456789012345678901234567890123456789012345678901234\n" 70000 filler)
file(WRITE ${WORK}/huge.yaml "${filler}script: ok.js\nsteps:\n  - wait-end\n")
expect(64 "cannot read huge.yaml: larger than" --scenario huge.yaml)
# A duration of 50,000 digits is refused at its line, not a crash.
string(REPEAT "9" 50000 digits)
file(WRITE ${WORK}/digits.yaml "script: ok.js\nsteps:\n  - delay: ${digits}ms\n")
expect(64 "digits.yaml:3: delay wants a duration" --scenario digits.yaml)
# Aliases of aliases (10^30 paths through 30 lines) are read once each.
set(bomb "script: ok.js\na0: &a0 [x, x, x, x, x, x, x, x, x, x]\n")
foreach(i RANGE 1 29)
  math(EXPR prev "${i} - 1")
  string(REPEAT "*a${prev}, " 9 nine)
  string(APPEND bomb "a${i}: &a${i} [${nine}*a${prev}]\n")
endforeach()
file(WRITE ${WORK}/bomb.yaml "${bomb}steps:\n  - stop\n")
expect(64 "bomb.yaml:2: scenario: unknown key \"a0\"" --scenario bomb.yaml)

# Qt Network and Qt SerialPort (with Kerberos, udev and the rest behind
# them) are loaded by the first host socket or port, not by every run.
file(WRITE ${WORK}/udp.js "Net.init();\nNet.connect(0, '127.0.0.1', 9, 'udp');\nprint(Event.get().event);\n")
foreach(script ok.js udp.js)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_DEBUG=files ${RUNNER} ${script} WORKING_DIRECTORY ${WORK}
                  TIMEOUT 30 OUTPUT_QUIET ERROR_VARIABLE loaded)
  string(REGEX MATCHALL "file=libQt6(Network|SerialPort)[^ ]*" libraries "${loaded}")
  list(REMOVE_DUPLICATES libraries)
  set(${script}_libraries "${libraries}")
endforeach()
if(NOT "${ok.js_libraries}" STREQUAL "")
  set(failures "${failures}\na one-line run loaded ${ok.js_libraries}")
endif()
if(NOT "${udp.js_libraries}" STREQUAL "file=libQt6Network.so.6")
  set(failures "${failures}\na run with a host socket loaded '${udp.js_libraries}', not Qt Network alone")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
