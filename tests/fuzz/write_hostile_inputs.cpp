// Writes the reader tests' hostile inputs for scripts/fuzz, which runs each reader's fuzzer on
// them under its per-input time limit: a reader that turns quadratic again spends minutes on
// one of them. Usage: write_hostile_inputs DIR (writes DIR/binary/*, DIR/description/* and
// DIR/patch/*)
#include "hostile_inputs.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

bool write(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_hostile_inputs DIR\n");
    return 2;
  }
  using namespace tessel::test;
  const std::filesystem::path dir = argv[1];
  const bool ok =
      write(dir / "binary/elf-shared-name.so", elfWithLongNames(100000, 2600000, true)) &&
      write(dir / "binary/elf-long-names.so", elfWithLongNames(100000, 2600000, false)) &&
      write(dir / "binary/pe-long-tables.dll", peWithLongTables(200000)) &&
      // About 1 MiB each: the description fuzzer's instrumentation reads some 1.5 MiB a second.
      write(dir / "description/many-lines.xml", xmlWithManyLines(200000)) &&
      write(dir / "description/many-attributes.xml", xmlWithManyAttributes(100000)) &&
      write(dir / "description/many-pins.xml", descriptionWithManyPins(6000)) &&
      write(dir / "patch/empty-objects.json",
            patchWithMany(R"("changes": [)", 300000, [](std::size_t) { return std::string("{}"); },
                          "]}")) &&
      write(dir / "patch/many-keys.json",
            patchWithMany(R"("extra": {)", 100000,
                          [](std::size_t i) { return "\"k" + std::to_string(i) + "\": 0"; },
                          "}}")) &&
      write(dir / "patch/one-key-again.json",
            patchWithMany(
                "", 100000, [](std::size_t i) { return "\"seed\": " + std::to_string(i); }, "}"));
  if (!ok) std::fprintf(stderr, "write_hostile_inputs: cannot write to %s\n", argv[1]);
  return ok ? 0 : 1;
}
