# Neither command links JACK: only its module does, loaded when JACK is asked for. Without that,
# grvtool play and render load no libjack; play --jack does.
foreach(exe ${GRVTOOL} ${GROVIK})
  execute_process(COMMAND readelf -d ${exe} OUTPUT_VARIABLE needed RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT needed MATCHES "NEEDED")
    message(FATAL_ERROR "cannot read the needed libraries of ${exe}")
  endif()
  if(needed MATCHES "jack")
    message(FATAL_ERROR "${exe} links JACK:\n${needed}")
  endif()
endforeach()
execute_process(COMMAND readelf -d ${MODULE} OUTPUT_VARIABLE needed)
if(NOT needed MATCHES "libjack")
  message(FATAL_ERROR "${MODULE} does not link JACK:\n${needed}")
endif()
foreach(cmd "render;builtin:default;${WORK_DIR}/one.wav;--pattern;24"
            "play;builtin:default;--pattern;24")
  file(MAKE_DIRECTORY ${WORK_DIR})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_DEBUG=libs SDL_AUDIODRIVER=dummy
                          SDL_VIDEODRIVER=dummy ${GRVTOOL} ${cmd}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE loads TIMEOUT 60)
  if(NOT loads MATCHES "libc.so")
    message(FATAL_ERROR "the loader's trace was not seen for grvtool ${cmd}")
  endif()
  if(loads MATCHES "libjack")
    message(FATAL_ERROR "grvtool ${cmd} loaded JACK")
  endif()
endforeach()
# play --jack loads it (and with no server to join, ends at once).
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_DEBUG=libs SDL_AUDIODRIVER=dummy
                        SDL_VIDEODRIVER=dummy JACK_DEFAULT_SERVER=grovik-no-such-server
                        ${GRVTOOL} play builtin:default --pattern 24 --jack
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE loads TIMEOUT 60)
if(NOT loads MATCHES "libjack")
  message(FATAL_ERROR "grvtool play --jack did not load JACK:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
