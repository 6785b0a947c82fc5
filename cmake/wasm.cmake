# WebAssembly build of the deliverables with Debian's emscripten: each module becomes one
# standalone .wasm whose only imports are the WASI calls the JS runtime (web/tessel-wasm.js)
# answers, with the host's driver (host/wasm/) compiled in.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
# Debian's emcc finds its JS tools (acorn and friends) through NODE_PATH when the machine's node
# is not Debian's own; compile and link steps run with it set. No JS loader is emitted (the .wasm
# stands alone), so node's built-in fetch, which trips emscripten's loader, is no concern.
set(tessel_emcc_env ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_C_COMPILER_LAUNCHER ${tessel_emcc_env})
set(CMAKE_CXX_COMPILER_LAUNCHER ${tessel_emcc_env})
set(CMAKE_C_LINKER_LAUNCHER ${tessel_emcc_env})
set(CMAKE_CXX_LINKER_LAUNCHER ${tessel_emcc_env})
set(ENV{NODE_PATH} /usr/share/nodejs)
set(CMAKE_EXECUTABLE_SUFFIX ".wasm")
# Float-to-int conversions as the saturating instructions: without them every conversion is a
# range test and a branch around the trapping one, which costs audio_osc4 a fifth of its time.
# The two differ only on values out of the integer's range, which the modules never convert (the
# sanitizer build fails on such a conversion; the oscillators' rounding tests the range first).
# Every browser the page supports has them (Chromium 75, Firefox 64, Safari 15).
set(CMAKE_C_FLAGS_INIT "-mnontrapping-fptoint")
set(CMAKE_CXX_FLAGS_INIT "-mnontrapping-fptoint")
