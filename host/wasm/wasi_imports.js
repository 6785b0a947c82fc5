// WASI calls the runtime answers beyond those emscripten knows of: declared here so that the
// link accepts them; a standalone .wasm imports them from wasi_snapshot_preview1.
mergeInto(LibraryManager.library, {
  path_open: function () {},
});
