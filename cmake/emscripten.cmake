# The settings every build with Emscripten's em++ shares (configured with
# `emcmake cmake ...`). Included by the top-level CMakeLists.txt before its
# options.
#
# - emcmake names "node;--experimental-wasm-threads" as the emulator that runs
#   the built programs (for ctest and test discovery); Node 20 refuses that
#   flag, so only Node itself is kept. Passing
#   -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/node at configure does the same.
# - em++ runs its JavaScript optimiser under Node at link time from -O1 up; it
#   needs the acorn module, which Debian installs in /usr/share/nodejs, a folder
#   that not every Node searches: links run with NODE_PATH set to it.
# - Debian's library cache (/usr/share/emscripten/cache) is frozen and
#   read-only: only the libraries built into it can be linked (they are all
#   these builds need), so no Emscripten port (SDL2, libpng...) is available.
# - The libraries the tools and the SDL platform need are not built for
#   WebAssembly here, so those parts are off by default.

if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(REMOVE_ITEM CMAKE_CROSSCOMPILING_EMULATOR --experimental-wasm-threads)
endif()

if(IS_DIRECTORY /usr/share/nodejs)
  set(ZOE_EM_NODE_PATH /usr/share/nodejs)
  if(DEFINED ENV{NODE_PATH} AND NOT "$ENV{NODE_PATH}" STREQUAL "")
    string(APPEND ZOE_EM_NODE_PATH ":$ENV{NODE_PATH}")
  endif()
  set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${ZOE_EM_NODE_PATH})
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${ZOE_EM_NODE_PATH})
endif()

set(ZOE_SDL OFF CACHE BOOL "Build the SDL platform and the zoetron executable")
set(ZOE_TOOLS OFF CACHE BOOL "Build the compressor and the inspect/export tool")
set(ZOE_BENCH OFF CACHE BOOL "Build the benchmarks")
