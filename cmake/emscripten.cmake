# Settings for building with Debian's emscripten, given to CMake as an
# initial cache: cmake -C cmake/emscripten.cmake -S . -B BUILD -G Ninja
#
# - the toolchain file of Debian's emscripten package;
# - Node as the program that runs what is built (emcmake would name
#   "node;--experimental-wasm-threads", which current Node refuses);
# - the portable paths only (no processor-specific code);
# - what has no meaning in a page left out (the SDL window, the tools, the
#   benchmarks and the native tests).
# emcc itself needs NODE_PATH=/usr/share/nodejs (Debian's acorn) and a
# writable EM_CACHE when its own cache is read-only; the Makefile sets both.
set(CMAKE_TOOLCHAIN_FILE /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake CACHE FILEPATH "")
find_program(ZOE_NODE NAMES node nodejs)
set(CMAKE_CROSSCOMPILING_EMULATOR "${ZOE_NODE}" CACHE FILEPATH "")
set(CMAKE_BUILD_TYPE Release CACHE STRING "")
set(ZOE_SDL OFF CACHE BOOL "")
set(ZOE_TOOLS OFF CACHE BOOL "")
set(ZOE_BENCH OFF CACHE BOOL "")
set(ZOE_TESTS OFF CACHE BOOL "")
set(ZOE_PORTABLE ON CACHE BOOL "")
