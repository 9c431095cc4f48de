# tools/install-deps.sh on a machine of our own making: a PATH holding only the shell's tools and
# fakes of dpkg-query (which reports the packages in FAKE_MISSING as missing), apt-get and sudo
# (which only write down how they were called). Nothing is installed, nothing is fetched.
#   not root, no sudo      -> the apt-get line for root on stderr, status 1, apt-get never run
#   not root, sudo         -> sudo apt-get update, sudo apt-get install of what is missing
#   root                   -> apt-get itself (only when the test runs as root)
#   nothing missing        -> status 0, silent, nothing run
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/bin ${WORK_DIR}/bin-sudo)
file(CHMOD ${WORK_DIR} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_WRITE GROUP_EXECUTE WORLD_READ WORLD_WRITE WORLD_EXECUTE)
configure_file(${SCRIPT} ${WORK_DIR}/install-deps.sh COPYONLY)
foreach(tool sh id grep)
  find_program(path_${tool} ${tool} REQUIRED)
  file(CREATE_LINK ${path_${tool}} ${WORK_DIR}/bin/${tool} SYMBOLIC)
endforeach()
set(x FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
      WORLD_EXECUTE)
file(WRITE ${WORK_DIR}/fake/dpkg-query [=[#!/bin/sh
for m in $FAKE_MISSING; do [ "$m" = "$3" ] && exit 1; done
printf 'install ok installed'
]=])
file(WRITE ${WORK_DIR}/fake/apt-get "#!/bin/sh\necho \"apt-get $*\" >>\"$LOG\"\n")
file(WRITE ${WORK_DIR}/fake/sudo "#!/bin/sh\necho \"sudo $*\" >>\"$LOG\"\n\"$@\"\n")
file(COPY ${WORK_DIR}/fake/dpkg-query ${WORK_DIR}/fake/apt-get DESTINATION ${WORK_DIR}/bin ${x})
file(COPY ${WORK_DIR}/bin/ DESTINATION ${WORK_DIR}/bin-sudo)
file(COPY ${WORK_DIR}/fake/sudo DESTINATION ${WORK_DIR}/bin-sudo ${x})

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
# run(NAME AS_ROOT BIN MISSING): status, stderr and the fakes' log of one run.
function(run name as_root bin missing)
  set(log ${WORK_DIR}/${name}.log)
  file(WRITE ${log} "")
  file(CHMOD ${log} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ GROUP_WRITE WORLD_READ
       WORLD_WRITE)
  set(as "")
  if(uid EQUAL 0 AND NOT as_root)
    set(as setpriv --reuid=65534 --regid=65534 --clear-groups)
  endif()
  execute_process(COMMAND ${as} env -i PATH=${WORK_DIR}/${bin} LOG=${log}
                          "FAKE_MISSING=${missing}" sh ${WORK_DIR}/install-deps.sh run
    WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
    TIMEOUT 30)
  file(READ ${log} calls)
  set(status ${status} PARENT_SCOPE)
  set(said "${out}${err}" PARENT_SCOPE)
  set(calls "${calls}" PARENT_SCOPE)
endfunction()

set(line "apt-get install -y --no-install-recommends libsdl2-dev libpng-dev")
run(no_sudo OFF bin "libsdl2-dev libpng-dev")
if(NOT status EQUAL 1 OR NOT said MATCHES "as root, run:\n  apt-get update && ${line}\n"
   OR said MATCHES "not found" OR NOT calls STREQUAL "")
  message(FATAL_ERROR "without sudo: status ${status}, said:\n${said}\nran:\n${calls}")
endif()

run(sudo OFF bin-sudo "libsdl2-dev libpng-dev")
if(NOT status EQUAL 0 OR NOT calls MATCHES "^sudo apt-get update -qq\napt-get update -qq\n"
   OR NOT calls MATCHES "sudo apt-get install -y -qq --no-install-recommends  ?libsdl2-dev libpng-dev")
  message(FATAL_ERROR "with sudo: status ${status}, said:\n${said}\nran:\n${calls}")
endif()

if(uid EQUAL 0)
  run(root ON bin "libsdl2-dev")
  if(NOT status EQUAL 0 OR calls MATCHES "sudo" OR NOT calls MATCHES "apt-get install .*libsdl2-dev")
    message(FATAL_ERROR "as root: status ${status}, said:\n${said}\nran:\n${calls}")
  endif()
endif()

run(nothing_missing OFF bin "")
if(NOT status EQUAL 0 OR NOT said STREQUAL "" OR NOT calls STREQUAL "")
  message(FATAL_ERROR "nothing missing: status ${status}, said:\n${said}\nran:\n${calls}")
endif()
