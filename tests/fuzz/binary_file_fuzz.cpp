// Fuzzes the plug-in file reader: any bytes give the file's facts or a runtime_error, never a
// fault, and what it reports keeps the promises of its interface.
#include "binary_file.h"
#include "fuzz_check.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

// The symbol table, read for a crash's stack: functions by address, names within the budget.
void checkSymbols(const std::string& bytes) {
  std::vector<tessel::host::FunctionSymbol> functions;
  try {
    functions = tessel::host::functionSymbolsOfBytes(bytes);
  } catch (const std::runtime_error&) {
    return;
  }
  std::size_t names = 0;
  for (std::size_t i = 0; i < functions.size(); ++i) {
    names += functions[i].name.size();
    if (i > 0 && functions[i].address < functions[i - 1].address)
      fuzz::broken("the functions come by address");
  }
  if (names > 4 * bytes.size() + 4096) fuzz::broken("symbol names in proportion to the file");
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  checkSymbols(bytes);
  tessel::host::BinaryInfo info;
  try {
    info = tessel::host::inspectBinaryBytes(bytes);
  } catch (const std::runtime_error&) {
    return 0;
  }
  if (info.format == tessel::host::BinaryFormat::Elf &&
      std::unordered_set<std::string>(info.exports.begin(), info.exports.end()).size() !=
          info.exports.size())
    fuzz::broken("an ELF file's exports have no duplicates");
  std::size_t names = 0;
  for (const auto* list : {&info.exports, &info.imports})
    for (const std::string& name : *list)
      names += name.size();
  if (names > 4 * size + 4096) fuzz::broken("names in proportion to the file");
  if (info.description && info.description->size() > size)
    fuzz::broken("the description comes out of the file");
  return 0;
}
