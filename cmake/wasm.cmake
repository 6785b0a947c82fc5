# WebAssembly build of the deliverables with Debian's emscripten: each module becomes one
# standalone .wasm whose only imports are the WASI calls the JS runtime (web/tessel-wasm.js)
# answers, with the host's driver (host/wasm/) compiled in.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
# Debian's emcc finds its JS tools (acorn and friends) through NODE_PATH when the machine's node
# is not Debian's own; compile and link steps run with it set.
set(tessel_emcc_env ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_C_COMPILER_LAUNCHER ${tessel_emcc_env})
set(CMAKE_CXX_COMPILER_LAUNCHER ${tessel_emcc_env})
set(CMAKE_C_LINKER_LAUNCHER ${tessel_emcc_env})
set(CMAKE_CXX_LINKER_LAUNCHER ${tessel_emcc_env})
set(ENV{NODE_PATH} /usr/share/nodejs)

set(CMAKE_EXECUTABLE_SUFFIX ".wasm")
