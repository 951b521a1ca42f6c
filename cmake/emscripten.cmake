# The settings every build with Debian's emscripten (em++) shares, given to
# CMake as an initial cache:
#
#   cmake -C cmake/emscripten.cmake -S . -B BUILD -G Ninja
#
# - the toolchain file of Debian's emscripten package;
# - Node as the program that runs what is built, for ctest and the tests'
#   discovery (emcmake would name "node;--experimental-wasm-threads", which
#   Node 20 refuses);
# - NODE_PATH=/usr/share/nodejs for every link: from -O1 up em++ runs its
#   JavaScript optimiser under Node, which needs Debian's acorn module from
#   that folder;
# - the portable paths only (-DZOE_PORTABLE=OFF adds the WebAssembly SIMD
#   paths, the *_wasm.cpp files), and neither the SDL platform, the tools nor
#   the benchmarks, whose libraries are not built for WebAssembly here.
# Debian's library cache (/usr/share/emscripten/cache) is frozen: only the
# libraries built into it can be linked, so no Emscripten port is available.
set(CMAKE_TOOLCHAIN_FILE /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake CACHE FILEPATH "")
find_program(ZOE_NODE NAMES node nodejs)
set(CMAKE_CROSSCOMPILING_EMULATOR "${ZOE_NODE}" CACHE FILEPATH "")
set(CMAKE_C_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs" CACHE STRING "")
set(CMAKE_CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs" CACHE STRING "")
set(CMAKE_BUILD_TYPE Release CACHE STRING "")
set(ZOE_PORTABLE ON CACHE BOOL "")
set(ZOE_SDL OFF CACHE BOOL "")
set(ZOE_TOOLS OFF CACHE BOOL "")
set(ZOE_BENCH OFF CACHE BOOL "")
