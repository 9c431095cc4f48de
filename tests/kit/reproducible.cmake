# Runs kitgen twice into fresh files and compares both with the block of the build.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
foreach(run 1 2)
  execute_process(COMMAND ${KITGEN} ${DATA_DIR} ${WORK_DIR}/block${run}.bin
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "kitgen run ${run} failed: ${rc}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${BLOCK} ${WORK_DIR}/block${run}.bin
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "kitgen run ${run} differs from the block of the build")
  endif()
endforeach()
