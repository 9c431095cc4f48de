# Configures and builds the run targets with GoogleTest and Google Benchmark made unavailable,
# then checks that the drum machine and grvtool start.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G Ninja -DCMAKE_BUILD_TYPE=Release
          -DGROVIK_TESTS=OFF -DGROVIK_BENCH=OFF
          -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
          -DCMAKE_DISABLE_FIND_PACKAGE_GMock=ON
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the run build does not configure without the test packages")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR} --target run_targets
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the run build does not build")
endif()
execute_process(COMMAND ${WORK_DIR}/grvtool info builtin:default RESULT_VARIABLE status
                OUTPUT_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out MATCHES "Rock 1")
  message(FATAL_ERROR "grvtool of the run build does not work: ${out}")
endif()
if(NOT EXISTS ${WORK_DIR}/grovik OR NOT EXISTS ${WORK_DIR}/share/grovik/DRV/CT-VOICE.DRV)
  message(FATAL_ERROR "the run build lacks grovik or its drivers")
endif()
file(GLOB tests ${WORK_DIR}/*_tests)
if(tests)
  message(FATAL_ERROR "the run build built test suites: ${tests}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
