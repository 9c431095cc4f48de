# The page's sound libraries, libsoxr and libsndfile, built by Emscripten from Debian's own source
# packages (tools/web/debian-source.sh: apt-get source, from the deb-src entry install-deps.sh web
# adds). Each is fetched and built once into this tree; the build prints, and keeps in
# debian/PACKAGE/where-from.txt, the source package, its version and the mirror.
#   grv_web_soxr, grv_web_sndfile: the static libraries with their headers.
include(ExternalProject)

set(GROVIK_DEBIAN_LIBS ${CMAKE_BINARY_DIR}/debian)
# The same compiler and flags as the page, and Node as it is for what their builds run.
set(debian_cmake_args
  -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
  -DCMAKE_CROSSCOMPILING_EMULATOR=${GROVIK_NODE}
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX=${GROVIK_DEBIAN_LIBS}/install
  -DCMAKE_INSTALL_LIBDIR=lib
  -DBUILD_SHARED_LIBS=OFF
  -Wno-dev)

function(grovik_debian_library name package library)
  set(dir ${GROVIK_DEBIAN_LIBS}/${package})
  ExternalProject_Add(${name}_build
    PREFIX ${dir}
    SOURCE_DIR ${dir}/source
    BINARY_DIR ${dir}/build
    DOWNLOAD_COMMAND sh ${CMAKE_SOURCE_DIR}/tools/web/debian-source.sh ${package} ${dir}
                     ${dir}/source
    # Apt-get source's tree is taken as it comes: nothing to bring up to date.
    UPDATE_COMMAND ""
    CMAKE_ARGS ${debian_cmake_args} ${ARGN}
    BUILD_BYPRODUCTS ${GROVIK_DEBIAN_LIBS}/install/lib/${library}
    LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)
  add_library(${name} STATIC IMPORTED GLOBAL)
  file(MAKE_DIRECTORY ${GROVIK_DEBIAN_LIBS}/install/include)
  set_target_properties(${name} PROPERTIES
    IMPORTED_LOCATION ${GROVIK_DEBIAN_LIBS}/install/lib/${library}
    INTERFACE_INCLUDE_DIRECTORIES ${GROVIK_DEBIAN_LIBS}/install/include)
  add_dependencies(${name} ${name}_build)
endfunction()

# The resampler alone: no OpenMP (the page has one thread), no libsamplerate interface.
grovik_debian_library(grv_web_soxr libsoxr libsoxr.a
  -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF)
# WAV writing only: no external codecs (FLAC, Ogg, Opus, MPEG), no programs, tests or manuals.
grovik_debian_library(grv_web_sndfile libsndfile libsndfile.a
  -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF
  -DBUILD_TESTING=OFF -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF
  -DENABLE_PACKAGE_CONFIG=OFF -DINSTALL_PKGCONFIG_MODULE=OFF)
foreach(package libsoxr libsndfile)
  if(EXISTS ${GROVIK_DEBIAN_LIBS}/${package}/where-from.txt)
    file(STRINGS ${GROVIK_DEBIAN_LIBS}/${package}/where-from.txt line LIMIT_COUNT 1)
    message(STATUS "${line}")
  endif()
endforeach()
