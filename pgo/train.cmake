# Runs the trainer over the training scripts with fresh counts (GCC adds to
# the counts already on disk), then marks the training done.
file(REMOVE_RECURSE ${COUNTS})
foreach(script ${SCRIPTS})
  execute_process(COMMAND ${TRAINER} ${script} RESULT_VARIABLE status OUTPUT_QUIET)
  # A script that fails still trained what it ran; say so and go on.
  if(NOT status EQUAL 0)
    message(WARNING "training script ${script} ended with status ${status}")
  endif()
endforeach()
file(MAKE_DIRECTORY ${COUNTS})
file(TOUCH ${TRAINED})
