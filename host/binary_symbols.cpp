// The functions a plug-in's (or this program's) symbol table names, for the stack of a crash:
// ELF's .symtab (or .dynsym when the file was stripped), PE's COFF symbol table.
#include "binary_bytes.h"
#include "binary_file.h"

#include <algorithm>

namespace tessel::host {

namespace {

using detail::Bytes;
using detail::fail;
using detail::NameBudget;

constexpr std::uint32_t kShtSymtab = 2;
constexpr std::uint32_t kShtDynsym = 11;
constexpr std::uint32_t kShtNobits = 8;
constexpr unsigned kSttFunc = 2;
// COFF: a function's type is "function returning nothing special" (DT_FCN << 4), of an external
// or a file's own symbol.
constexpr std::uint16_t kCoffFunction = 0x20;
constexpr std::uint8_t kCoffExternal = 2, kCoffStatic = 3;

// Picks one symbol table and the string table it links to from the section headers, then passes
// once over its entries. ELF32 and ELF64 place fields differently, so offsets come in pairs chosen
// by is64. A file without section headers or a symbol table gives an empty result, not an error.
std::vector<FunctionSymbol> elfFunctions(const Bytes& file, NameBudget& names) {
  file.require(0, 16, "ELF identification");
  const bool is64 = file.u8(4, "ELF class") == 2;
  file.require(0, is64 ? 64 : 52, "ELF header");
  auto word = [&](std::uint64_t at, const char* what) { return file.uint(at, is64 ? 8 : 4, what); };
  const std::uint64_t shoff = word(is64 ? 40 : 32, "e_shoff");
  const std::uint64_t shdr = is64 ? 64 : 40;
  const std::uint64_t count = file.u16(is64 ? 60 : 48, "e_shnum");
  if (shoff == 0) return {};
  file.requireArray(shoff, count, shdr, "section header table");
  struct Table {
    std::uint64_t offset = 0, size = 0, link = 0;
    bool found = false;
  } symtab, dynsym;
  // Reads a field of section header i, given its ELF32 offset and then its ELF64 one; wide marks
  // fields that take 8 bytes in ELF64. The sh_offset of header 2 in ELF64 is at shoff + 2 * 64 +
  // 24. Keep i below count, the range checked above.
  auto at = [&](std::uint64_t i, std::uint64_t field, std::uint64_t field64, bool wide) {
    const std::uint64_t base = shoff + i * shdr + (is64 ? field64 : field);
    return wide ? word(base, "section header") : file.u32(base, "section header");
  };
  for (std::uint64_t i = 1; i < count; ++i) {
    const std::uint32_t type = static_cast<std::uint32_t>(at(i, 4, 4, false));
    Table* t = type == kShtSymtab ? &symtab : type == kShtDynsym ? &dynsym : nullptr;
    if (!t || t->found) continue;
    *t = {at(i, 16, 24, true), at(i, 20, 32, true), at(i, 24, 40, false), true};
  }
  const Table& t = symtab.found ? symtab : dynsym;
  // The link is a section index taken from the file, so it must be below count before at() uses
  // it.
  if (!t.found || t.link >= count) return {};
  if (at(t.link, 4, 4, false) == kShtNobits) return {};
  const Bytes symbols(file.view(t.offset, t.size, "symbol table"));
  const Bytes strings(
      file.view(at(t.link, 16, 24, true), at(t.link, 20, 32, true), "string table"));
  const std::uint64_t size = is64 ? 24 : 16;
  std::vector<FunctionSymbol> out;
  // A partial entry at the end is ignored: 50 bytes of 24-byte entries give two symbols.
  for (std::uint64_t off = 0; off + size <= symbols.size(); off += size) {
    const std::uint8_t info = symbols.u8(off + (is64 ? 4 : 12), "st_info");
    const std::uint16_t section = symbols.u16(off + (is64 ? 6 : 14), "st_shndx");
    const std::uint64_t value =
        is64 ? symbols.u64(off + 8, "st_value") : symbols.u32(off + 4, "st_value");
    const std::uint64_t length =
        is64 ? symbols.u64(off + 16, "st_size") : symbols.u32(off + 8, "st_size");
    // The low four bits of st_info are the type, so 0x12, a global function, passes as 2. Section
    // 0 marks a symbol defined elsewhere, which has no code here.
    if ((info & 0xf) != kSttFunc || section == 0 || value == 0) continue;
    out.push_back(
        {value, length, names.take(strings.cstring(symbols.u32(off, "st_name"), "name"))});
  }
  return out;
}

std::vector<FunctionSymbol> coffFunctions(const Bytes& file, NameBudget& names) {
  file.require(0, 64, "DOS header");
  const std::uint64_t coff = std::uint64_t{file.u32(0x3c, "e_lfanew")} + 4;
  file.require(coff, 20, "COFF file header");
  const std::uint64_t sections = file.u16(coff + 2, "NumberOfSections");
  const std::uint64_t table = file.u32(coff + 8, "PointerToSymbolTable");
  const std::uint64_t count = file.u32(coff + 12, "NumberOfSymbols");
  const std::uint64_t headers = coff + 20 + file.u16(coff + 16, "SizeOfOptionalHeader");
  if (table == 0 || count == 0) return {};
  file.requireArray(headers, sections, 40, "section table");
  file.requireArray(table, count, 18, "symbol table");
  // The string table follows the last symbol record directly: ten records at 1000 put it at 1180.
  const std::uint64_t stringTable = table + count * 18;
  std::vector<FunctionSymbol> out;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t s = table + i * 18;
    const std::uint16_t section = file.u16(s + 12, "SectionNumber");
    const std::uint16_t type = file.u16(s + 14, "Type");
    const std::uint8_t storage = file.u8(s + 16, "StorageClass");
    const std::uint8_t aux = file.u8(s + 17, "NumberOfAuxSymbols");
    const bool function =
        type == kCoffFunction && (storage == kCoffExternal || storage == kCoffStatic);
    // Section numbers count from 1, and 0 means undefined. The upper bound keeps the header read
    // below inside the checked section table.
    if (function && section >= 1 && section <= sections) {
      // Four zero bytes mean the next four are a string table offset. Otherwise the name is
      // inline, with no terminator when it fills all 8 bytes.
      std::string_view name = file.u32(s, "Name") == 0
                                  ? file.cstring(stringTable + file.u32(s + 4, "Name"), "name")
                                  : file.view(s, 8, "Name");
      name = name.substr(0, name.find('\0'));
      // Value is an offset into the section: 0x20 in a section at 0x1000 gives 0x1020.
      const std::uint64_t base = file.u32(headers + (section - 1) * 40 + 12, "VirtualAddress");
      out.push_back({base + file.u32(s + 8, "Value"), 0, names.take(name)});
    }
    // Auxiliary records occupy symbol slots but are not symbols, so they must be stepped over.
    i += aux;
  }
  return out;
}

} // namespace

std::vector<FunctionSymbol> functionSymbols(const std::string& path) {
  const std::string bytes = detail::readPluginFile(path);
  try {
    return functionSymbolsOfBytes(bytes);
  } catch (const std::runtime_error& e) {
    fail(path + ": " + e.what());
  }
}

std::vector<FunctionSymbol> functionSymbolsOfBytes(const std::string& bytes) {
  const Bytes file(bytes);
  NameBudget names(file.size());
  std::vector<FunctionSymbol> out;
  // Bytes with neither signature give an empty table. The literal is split because "\x7fE" would
  // read E as another hex digit.
  if (bytes.compare(0, 4,
                    "\x7f"
                    "ELF") == 0)
    out = elfFunctions(file, names);
  else if (bytes.compare(0, 2, "MZ") == 0)
    out = coffFunctions(file, names);
  std::stable_sort(out.begin(), out.end(), [](const FunctionSymbol& a, const FunctionSymbol& b) {
    return a.address < b.address;
  });
  return out;
}

// The table must be sorted by address. With a function at 0x100 of size 0x20 and the next at
// 0x200, 0x110 finds the first and 0x130 finds none. Where several share an address, the last is
// tried. The result points into the table.
const FunctionSymbol* functionAt(const std::vector<FunctionSymbol>& table, std::uint64_t address) {
  auto it =
      std::upper_bound(table.begin(), table.end(), address,
                       [](std::uint64_t a, const FunctionSymbol& f) { return a < f.address; });
  if (it == table.begin()) return nullptr;
  const FunctionSymbol& f = *std::prev(it);
  // Without a size (COFF), a function reaches to the next one.
  if (f.size != 0 && address - f.address >= f.size) return nullptr;
  return &f;
}

} // namespace tessel::host
