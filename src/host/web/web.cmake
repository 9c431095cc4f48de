# The web page (make web): the same program and PC, compiled by Emscripten, on the browser host
# in this folder. Included by the top CMakeLists.txt in place of the desktop build; nothing is
# downloaded but two Debian source packages (no Emscripten port: the host draws on a canvas and
# plays through Web Audio itself).

# Tests and benchmarks run on the desktop build; the browser tests drive this page from there.
set(GROVIK_TESTS OFF CACHE BOOL "" FORCE)
set(GROVIK_BENCH OFF CACHE BOOL "" FORCE)
set(GROVIK_WEB_PAGE_DIR ${CMAKE_BINARY_DIR}/web CACHE PATH "Where the page is built")

# Emscripten's clang warns of a table's unused names that gcc lets pass; the sources stay as
# they are.
add_compile_options(-Wno-unused-const-variable)

# The font's header is the build machine's, not the target's.
find_file(GROVIK_FONT_HEADER SDL2_gfxPrimitives_font.h PATHS /usr/include /usr/local/include
          PATH_SUFFIXES SDL2 NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# The build's own tools (kitgen, the card's driver files) run under Node on the build machine,
# with its files; Node as it is (emcmake's choice of flags is one today's Node refuses).
find_program(GROVIK_NODE NAMES node nodejs REQUIRED)
set(GROVIK_WEB_TOOL_LINK -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0 -sALLOW_MEMORY_GROWTH=1
    -sEXIT_RUNTIME=1 -sENVIRONMENT=node)

# libsoxr and libsndfile for the page's WAV export, from Debian's source packages.
include(${CMAKE_SOURCE_DIR}/src/host/web/debian_libs.cmake)

# The data directory is found from the program as on the desktop.
include(GNUInstallDirs)
add_subdirectory(src/exports)
add_subdirectory(tools/kitgen)
target_link_options(kitgen PRIVATE ${GROVIK_WEB_TOOL_LINK})
set_target_properties(kitgen PROPERTIES CROSSCOMPILING_EMULATOR ${GROVIK_NODE})
add_subdirectory(src/platform)
target_link_options(sbdrv_make PRIVATE ${GROVIK_WEB_TOOL_LINK})
set_target_properties(sbdrv_make PROPERTIES CROSSCOMPILING_EMULATOR ${GROVIK_NODE})
add_subdirectory(src/plib)
add_subdirectory(src/kernel)
add_subdirectory(src/kitfile)
add_subdirectory(src/sound)
add_subdirectory(src/video)
add_subdirectory(src/app)
# The browser host and the page, with grovik's web composition root.
add_subdirectory(src/host/web)
