// Small ELF and PE images built byte by byte, each holding the description where a plug-in
// file does, for the tests of the binary reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace tessel::test {

using namespace std::string_literals;

inline const std::string kXmlProlog = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";
inline const std::string kDescription = kXmlProlog + "<PluginList/>\r\n";

// Writes `value` little-endian at `offset`, growing the image as needed.
inline void put(std::string& image, std::size_t offset, std::uint64_t value, unsigned width) {
  if (image.size() < offset + width) image.resize(offset + width);
  for (unsigned i = 0; i < width; ++i)
    image[offset + i] = static_cast<char>(value >> (8 * i));
}

inline void put(std::string& image, std::size_t offset, std::string_view raw) {
  if (image.size() < offset + raw.size()) image.resize(offset + raw.size());
  image.replace(offset, raw.size(), raw);
}

inline std::string patched(std::string image, std::size_t offset, std::uint32_t value) {
  put(image, offset, value, 4);
  return image;
}

// Where makeElf puts each part, and its sections in header order, for the tests that damage one.
enum : std::size_t {
  kDynstr = 0x100,
  kShstrtab = 0x180,
  kDynsym = 0x200,
  kDynamic = 0x300,
  kGmpxml = 0x340,
  kShdrs = 0x400
};
enum : std::size_t { kSecDynstr = 1, kSecDynsym, kSecDynamic, kSecShstrtab, kSecGmpxml, kSections };

// Minimal shared object: .dynstr, .dynsym with one symbol of each kind the reader must skip,
// .dynamic with one DT_NEEDED, and a .gmpxml section.
inline std::string makeElf(bool is64) {
  const std::string dynstr =
      "\0MP_GetFactory\0gTable\0undefinedFn\0localFn\0hiddenFn\0libfoo.so.1\0"s;
  const std::string shstrtab = "\0.dynstr\0.dynsym\0.dynamic\0.shstrtab\0.gmpxml\0"s;
  const auto str = [&](const std::string& table, const char* s) { return table.find(s); };
  const unsigned w = is64 ? 8 : 4, symSize = is64 ? 24 : 16, dynSize = 2 * w;
  const unsigned shdrSize = is64 ? 64 : 40;

  std::string image = "\x7f"s + "ELF" + char(is64 ? 2 : 1) + "\x01\x01"s;
  put(image, 16, 3, 2);                  // ET_DYN
  put(image, 18, is64 ? 62 : 3, 2);      // EM_X86_64 / EM_386
  put(image, 20, 1, 4);                  // EV_CURRENT
  put(image, is64 ? 40 : 32, kShdrs, w); // e_shoff
  put(image, is64 ? 52 : 40, is64 ? 64 : 52, 2);
  put(image, is64 ? 58 : 46, shdrSize, 2);
  put(image, is64 ? 60 : 48, 6, 2); // e_shnum
  put(image, is64 ? 62 : 50, 4, 2); // e_shstrndx
  put(image, kDynstr, dynstr);
  put(image, kShstrtab, shstrtab);
  put(image, kGmpxml, kDescription);

  struct Symbol {
    const char* name;
    unsigned info, other, shndx;
  };
  const Symbol symbols[] = {
      {"", 0, 0, 0},
      {"MP_GetFactory", 0x12, 0, 1}, // GLOBAL FUNC
      {"gTable", 0x21, 0, 1},        // WEAK OBJECT
      {"undefinedFn", 0x12, 0, 0},   // undefined
      {"localFn", 0x02, 0, 1},       // LOCAL FUNC
      {"", 0x03, 0, 1},              // SECTION
      {"hiddenFn", 0x12, 2, 1},      // STV_HIDDEN
      {"MP_GetFactory", 0x12, 0, 1}, // another version of the same symbol
  };
  const std::size_t symbolCount = std::size(symbols);
  for (std::size_t i = 0; i < symbolCount; ++i) {
    const std::size_t at = kDynsym + i * symSize;
    put(image, at, *symbols[i].name ? str(dynstr, symbols[i].name) : 0, 4);
    put(image, at + (is64 ? 4 : 12), symbols[i].info, 1);
    put(image, at + (is64 ? 5 : 13), symbols[i].other, 1);
    put(image, at + (is64 ? 6 : 14), symbols[i].shndx, 2);
  }
  put(image, kDynamic, 1, w); // DT_NEEDED
  put(image, kDynamic + w, str(dynstr, "libfoo.so.1"), w);
  put(image, kDynamic + dynSize, 0, w); // DT_NULL
  put(image, kDynamic + dynSize + w, 0, w);

  struct Section {
    const char* name;
    unsigned type;
    std::size_t offset, size;
    unsigned link, entsize;
  };
  const Section sections[] = {
      {"", 0, 0, 0, 0, 0},
      {".dynstr", 3, kDynstr, dynstr.size(), 0, 0},
      {".dynsym", 11, kDynsym, symbolCount * symSize, 1, symSize},
      {".dynamic", 6, kDynamic, 2 * dynSize, 1, dynSize},
      {".shstrtab", 3, kShstrtab, shstrtab.size(), 0, 0},
      {".gmpxml", 1, kGmpxml, kDescription.size(), 0, 0},
  };
  for (std::size_t i = 0; i < std::size(sections); ++i) {
    const Section& s = sections[i];
    const std::size_t at = kShdrs + i * shdrSize;
    put(image, at, *s.name ? str(shstrtab, s.name) : 0, 4);
    put(image, at + 4, s.type, 4);
    put(image, at + (is64 ? 24 : 16), s.offset, w);
    put(image, at + (is64 ? 32 : 20), s.size, w);
    put(image, at + (is64 ? 40 : 24), s.link, 4);
    put(image, at + (is64 ? 56 : 36), s.entsize, w);
  }
  return image;
}

// Where makePe puts each part: the optional header, the one section's bytes in the file and
// its address, the data directories and the section header; offsets in the resource tree
// count from kPeRsrc.
enum : std::size_t { kPeOptional = 0x58, kPeRsrc = 0x200, kPeRva = 0x1000 };
inline std::size_t peDirectories(bool plus) { return kPeOptional + (plus ? 112 : 96); }
inline std::size_t peSection(bool plus) { return kPeOptional + (plus ? 240 : 224); }

// Minimal DLL whose only content is a resource tree holding the description under
// GMPXML/1/`language`, behind a decoy type named "gmpxml" that must not match.
// With `loop` the language entry points back at the root directory.
inline std::string makePe(bool plus, std::uint32_t language, bool loop = false) {
  const std::size_t optional = kPeOptional, optionalSize = plus ? 240 : 224;
  const std::size_t directories = peDirectories(plus);
  const std::size_t rsrc = kPeRsrc, rva = kPeRva, rsrcSize = 0xa0 + kDescription.size();
  std::string image = "MZ";
  put(image, 0x3c, 0x40, 4); // e_lfanew
  put(image, 0x40, "PE\0\0"s);
  put(image, 0x44, plus ? 0x8664 : 0x14c, 2);
  put(image, 0x46, 1, 2); // NumberOfSections
  put(image, 0x54, optionalSize, 2);
  put(image, optional, plus ? 0x20b : 0x10b, 2);
  put(image, optional + 60, rsrc, 4);      // SizeOfHeaders
  put(image, directories - 4, 16, 4);      // NumberOfRvaAndSizes
  put(image, directories + 2 * 8, rva, 4); // resource directory
  put(image, directories + 2 * 8 + 4, rsrcSize, 4);
  const std::size_t section = optional + optionalSize;
  put(image, section, ".rsrc\0\0\0"s);
  put(image, section + 8, rsrcSize, 4);
  put(image, section + 12, rva, 4);
  put(image, section + 16, rsrcSize, 4);
  put(image, section + 20, rsrc, 4);

  const auto entry = [&](std::size_t at, std::uint32_t name, std::uint32_t target) {
    put(image, rsrc + at, name, 4);
    put(image, rsrc + at + 4, target, 4);
  };
  const auto name = [&](std::size_t at, const char* text) {
    put(image, rsrc + at, std::char_traits<char>::length(text), 2);
    for (std::size_t i = 0; text[i]; ++i)
      put(image, rsrc + at + 2 + 2 * i, text[i], 2);
  };
  put(image, rsrc + 0x0c, 2, 2); // root: two named types
  entry(0x10, 0x80000080, 0x70); // "gmpxml" -> a data entry, which would be an error
  entry(0x18, 0x80000090, 0x80000020);
  put(image, rsrc + 0x2e, 1, 2); // type directory: one id
  entry(0x30, 1, 0x80000038);
  put(image, rsrc + 0x46, 1, 2); // name directory: one language
  entry(0x48, language, loop ? 0x80000000 : 0x50);
  put(image, rsrc + 0x50, rva + 0xa0, 4);
  put(image, rsrc + 0x54, kDescription.size(), 4);
  put(image, rsrc + 0x70, rva + 0xa0, 4);
  put(image, rsrc + 0x74, 1, 4);
  name(0x80, "gmpxml");
  name(0x90, "GMPXML");
  put(image, rsrc + 0xa0, kDescription);
  return image;
}

} // namespace tessel::test
