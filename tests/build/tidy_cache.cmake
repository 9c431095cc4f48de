# tools/tidy-cached.py on a tree of two small files: a second run on the same input lints
# nothing; a changed header, comment or configuration lints again what reads it; a finding is an
# error on every run, never cached. A wrapper around clang-tidy writes down what it lints.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/src ${WORK_DIR}/build ${WORK_DIR}/bin)
file(WRITE ${WORK_DIR}/src/a.h "inline int twice(int x) { return 2 * x; }\n")
file(WRITE ${WORK_DIR}/src/a.cpp "#include \"a.h\"\nint four() { return twice(2); }\n")
file(WRITE ${WORK_DIR}/src/b.cpp "int five() { return 5; }\n")
set(config "Checks: '-*,modernize-use-nullptr'\nWarningsAsErrors: '*'\n")
file(WRITE ${WORK_DIR}/src/.clang-tidy "${config}")
file(WRITE ${WORK_DIR}/build/compile_commands.json "[
{\"directory\": \"${WORK_DIR}/build\", \"file\": \"${WORK_DIR}/src/a.cpp\",
 \"command\": \"c++ -std=c++20 -I${WORK_DIR}/src -o a.o -c ${WORK_DIR}/src/a.cpp\"},
{\"directory\": \"${WORK_DIR}/build\", \"file\": \"${WORK_DIR}/src/b.cpp\",
 \"command\": \"c++ -std=c++20 -o b.o -c ${WORK_DIR}/src/b.cpp\"}]\n")
find_program(clang_tidy clang-tidy REQUIRED)
file(WRITE ${WORK_DIR}/fake/clang-tidy
     "#!/bin/sh\nfor a; do :; done\necho \"$a\" >>${WORK_DIR}/linted\nexec ${clang_tidy} \"$@\"\n")
file(COPY ${WORK_DIR}/fake/clang-tidy DESTINATION ${WORK_DIR}/bin FILE_PERMISSIONS OWNER_READ
     OWNER_WRITE OWNER_EXECUTE)

# lint(): status, what was said and which files were linted.
function(lint)
  file(WRITE ${WORK_DIR}/linted "")
  execute_process(COMMAND ${SCRIPT} -p ${WORK_DIR}/build -j 2 --source ${WORK_DIR}/src
                          --clang-tidy ${WORK_DIR}/bin/clang-tidy
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  file(STRINGS ${WORK_DIR}/linted files)
  list(FILTER files EXCLUDE REGEX "^--")
  list(TRANSFORM files REPLACE ".*/" "")
  list(SORT files)
  set(status ${status} PARENT_SCOPE)
  set(said "${out}${err}" PARENT_SCOPE)
  set(linted "${files}" PARENT_SCOPE)
endfunction()
function(expect what want_status want_linted)
  if(NOT status EQUAL want_status OR NOT linted STREQUAL "${want_linted}")
    message(FATAL_ERROR "${what}: status ${status} (want ${want_status}), linted '${linted}' "
                        "(want '${want_linted}'), said:\n${said}")
  endif()
endfunction()

lint()
expect("first run" 0 "a.cpp;b.cpp")
lint()
expect("unchanged" 0 "")
if(NOT said MATCHES "2 files, 2 unchanged since a clean run, 0 with findings")
  message(FATAL_ERROR "unchanged: said\n${said}")
endif()
file(WRITE ${WORK_DIR}/src/a.h "inline int twice(int x) { return x + x; }\n")
lint()
expect("a header changed" 0 "a.cpp")
# The cache holds one result a file: the header's old one has gone.
file(GLOB kept ${WORK_DIR}/build/clang-tidy-cache/*)
list(LENGTH kept n)
if(NOT n EQUAL 2)
  message(FATAL_ERROR "the cache holds ${n} results, not 2: ${kept}")
endif()
file(WRITE ${WORK_DIR}/src/a.h "inline int twice(int x) { return x + x; }  // NOLINT\n")
lint()
expect("a comment in a header changed" 0 "a.cpp")
file(WRITE ${WORK_DIR}/src/.clang-tidy "${config}# another\n")
lint()
expect("the configuration changed" 0 "a.cpp;b.cpp")
file(WRITE ${WORK_DIR}/src/b.cpp "int* none() { return 0; }\n")
foreach(run first second)
  lint()
  expect("a finding (${run} run)" 1 "b.cpp")
  if(NOT said MATCHES "b.cpp:1:[0-9]+: error: use nullptr")
    message(FATAL_ERROR "a finding (${run} run): said\n${said}")
  endif()
endforeach()
