# desktop_figures for one second of CPU: it must see the intro (a time and the intro's hash),
# go past it, play the pattern (the capture holds sound) and end on its own.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E env GROVIK_CAPTURE=${WORK_DIR}/played.wav
                        ${FIGURES} 1
  WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
  TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "desktop_figures ended with ${status}:\n${out}${err}")
endif()
foreach(key intro_ms intro_hash pattern_cpu_percent)
  if(NOT out MATCHES "${key} ([0-9.]+)")
    message(FATAL_ERROR "no ${key} in:\n${out}")
  endif()
  set(${key} ${CMAKE_MATCH_1})
endforeach()
if(intro_ms LESS_EQUAL 0 OR intro_hash EQUAL 0)
  message(FATAL_ERROR "the intro was never seen:\n${out}")
endif()
if(NOT out MATCHES "pattern_cpu_percent [0-9]")
  message(FATAL_ERROR "no CPU figure (the pattern was never measured):\n${out}")
endif()
# The capture: 8-bit unsigned PCM, silence is 128; a played pattern has other bytes.
file(READ ${WORK_DIR}/played.wav wav HEX OFFSET 44)
string(LENGTH "${wav}" hex_chars)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\1 " bytes "${wav}")
string(REPLACE "80 " "" sounding "${bytes}")
string(LENGTH "${sounding}" sounding_chars)
if(hex_chars LESS 20000 OR sounding_chars LESS 3000)
  message(FATAL_ERROR "the capture holds no played pattern (${hex_chars} hex digits, "
                      "${sounding_chars} of them not silent)")
endif()
message(STATUS "${out}")
