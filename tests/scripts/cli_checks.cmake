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
  execute_process(COMMAND ${RUNNER} ${ARGN} WORKING_DIRECTORY ${WORK}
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

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
