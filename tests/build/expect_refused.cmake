# Builds TARGET in BUILD_DIR and passes only when the compiler refuses it for want of HEADER.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "${TARGET} built: program code reached ${HEADER}")
endif()
if(NOT "${out}${err}" MATCHES "${HEADER}: No such file")
  message(FATAL_ERROR "${TARGET} failed, but not for ${HEADER}:\n${out}${err}")
endif()
message(STATUS "refused as it should be: ${HEADER} is out of program code's reach")
