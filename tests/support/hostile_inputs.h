// Inputs shaped to make a careless reader do work out of proportion to their size: one long
// name shared by every table entry, a line count asked for at every element, thousands of
// attributes on one element, a patch of many small objects. The reader tests check that such inputs
// come out right; scripts/fuzz runs the reader fuzzers on them under its per-input time limit,
// which catches a reader that turns quadratic again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessel::test {

// Writes `value` little-endian at `offset`, growing the image as needed.
inline void putLe(std::string& image, std::size_t offset, std::uint64_t value, unsigned width) {
  if (image.size() < offset + width) image.resize(offset + width);
  for (unsigned i = 0; i < width; ++i)
    image[offset + i] = static_cast<char>(value >> (8 * i));
}

inline void putRaw(std::string& image, std::size_t offset, std::string_view raw) {
  if (image.size() < offset + raw.size()) image.resize(offset + raw.size());
  image.replace(offset, raw.size(), raw);
}

// An x86-64 shared object whose .dynsym holds `symbols` exported functions. With `shared` they
// all name the one string of `nameLength` bytes ('a's); otherwise symbol i names that string
// from byte i on, so every name is new.
inline std::string elfWithLongNames(std::size_t symbols, std::size_t nameLength, bool shared) {
  constexpr std::size_t header = 64, symSize = 24, shdrSize = 64;
  const std::size_t dynsym = header, dynstr = dynsym + symbols * symSize;
  const std::size_t dynstrSize = 1 + nameLength + 1; // leading and closing NUL
  const std::size_t shstrtab = dynstr + dynstrSize;
  const std::string sectionNames = std::string("\0.dynsym\0.dynstr\0.shstrtab\0", 27);
  const std::size_t shdrs = (shstrtab + sectionNames.size() + 7) / 8 * 8;

  std::string image = std::string("\x7f"
                                  "ELF\x02\x01\x01",
                                  7);
  putLe(image, 16, 3, 2);  // ET_DYN
  putLe(image, 18, 62, 2); // EM_X86_64
  putLe(image, 20, 1, 4);  // EV_CURRENT
  putLe(image, 40, shdrs, 8);
  putLe(image, 52, header, 2);
  putLe(image, 58, shdrSize, 2);
  putLe(image, 60, 4, 2); // e_shnum
  putLe(image, 62, 3, 2); // e_shstrndx
  for (std::size_t i = 0; i < symbols; ++i) {
    const std::size_t at = dynsym + i * symSize;
    putLe(image, at, shared ? 1 : 1 + i % nameLength, 4);
    putLe(image, at + 4, 0x12, 1); // GLOBAL FUNC
    putLe(image, at + 6, 1, 2);    // defined in section 1
  }
  putRaw(image, dynstr + 1, std::string(nameLength, 'a'));
  putLe(image, dynstr + dynstrSize - 1, 0, 1);
  putRaw(image, shstrtab, sectionNames);

  struct Section {
    std::uint32_t name, type;
    std::size_t offset, size;
    std::uint32_t link;
    std::size_t entsize;
  };
  const Section sections[] = {{0, 0, 0, 0, 0, 0},
                              {1, 11, dynsym, symbols * symSize, 2, symSize},
                              {9, 3, dynstr, dynstrSize, 0, 0},
                              {17, 3, shstrtab, sectionNames.size(), 0, 0}};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t at = shdrs + i * shdrSize;
    putLe(image, at, sections[i].name, 4);
    putLe(image, at + 4, sections[i].type, 4);
    putLe(image, at + 24, sections[i].offset, 8);
    putLe(image, at + 32, sections[i].size, 8);
    putLe(image, at + 40, sections[i].link, 4);
    putLe(image, at + 56, sections[i].entsize, 8);
  }
  return image;
}

// A 32-bit DLL with one section that holds an export directory of `count` names all pointing
// at the one name "f", an import directory of `count` descriptors naming "k.dll", and a
// resource root of as many named and as many numbered entries (65535 at most, the field's
// limit), none of which is the description's.
inline std::string peWithLongTables(std::size_t count) {
  constexpr std::size_t optional = 0x58, optionalSize = 224, directories = optional + 96;
  constexpr std::size_t raw = 0x200, rva = 0x1000;
  constexpr std::size_t names = 0x40, exports = 0x60;
  const std::size_t perKind = count < 65535 ? count : 65535;
  const std::size_t resourceEntries = 2 * perKind, typeName = 16 + 8 * resourceEntries;
  const std::size_t pointers = exports + 40, imports = pointers + 4 * count;
  const std::size_t resources = imports + 20 * (count + 1);
  const std::size_t size = resources + typeName + 4;

  std::string image = "MZ";
  putLe(image, 0x3c, 0x40, 4); // e_lfanew
  putRaw(image, 0x40, std::string("PE\0\0", 4));
  putLe(image, 0x44, 0x14c, 2); // i386
  putLe(image, 0x46, 1, 2);     // NumberOfSections
  putLe(image, 0x54, optionalSize, 2);
  putLe(image, optional, 0x10b, 2);
  putLe(image, optional + 60, raw, 4); // SizeOfHeaders
  putLe(image, directories - 4, 16, 4);
  putLe(image, directories, rva + exports, 4);
  putLe(image, directories + 8, rva + imports, 4);
  putLe(image, directories + 16, rva + resources, 4);
  const std::size_t section = optional + optionalSize;
  putRaw(image, section, std::string(".data\0\0\0", 8));
  putLe(image, section + 8, size, 4);
  putLe(image, section + 12, rva, 4);
  putLe(image, section + 16, size, 4);
  putLe(image, section + 20, raw, 4);

  putRaw(image, raw + names, std::string("f\0k.dll\0", 8));
  putLe(image, raw + exports + 24, count, 4); // NumberOfNames
  putLe(image, raw + exports + 32, rva + pointers, 4);
  for (std::size_t i = 0; i < count; ++i) {
    putLe(image, raw + pointers + 4 * i, rva + names, 4);
    putLe(image, raw + imports + 20 * i + 12, rva + names + 2, 4);
  }
  putLe(image, raw + resources + 12, perKind, 2);
  putLe(image, raw + resources + 14, perKind, 2);
  for (std::size_t i = 0; i < resourceEntries; ++i)
    putLe(image, raw + resources + 16 + 8 * i, i < perKind ? 0x80000000u + typeName : i, 4);
  putLe(image, raw + resources + typeName, 1, 2); // "X", a type that is not the description's
  putLe(image, raw + resources + typeName + 2, 'X', 2);
  image.resize(raw + size);
  return image;
}

// `elements` empty elements inside a root, one per line.
inline std::string xmlWithManyLines(std::size_t elements) {
  std::string text = "<r>\n";
  for (std::size_t i = 0; i < elements; ++i)
    text += "<e/>\n";
  return text + "</r>\n";
}

// One element with `count` distinct attributes.
inline std::string xmlWithManyAttributes(std::size_t count) {
  std::string text = "<r";
  for (std::size_t i = 0; i < count; ++i)
    text += " a" + std::to_string(i) + "=\"\"";
  return text + "/>\n";
}

// A well-formed GUI module description with `count` parameters and `count` pins, each pin bound
// to a parameter.
inline std::string descriptionWithManyPins(std::size_t count) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n\r\n"
                     "<PluginList>\r\n  <Plugin id=\"QEL Many\" name=\"QEL Many (v1)\" "
                     "category=\"Tessel\" helpUrl=\"page_not_found.htm\">\r\n    <Parameters>\r\n";
  for (std::size_t i = 0; i < count; ++i)
    text += "      <Parameter id=\"" + std::to_string(i) +
            "\" name=\"P\" direction=\"out\" datatype=\"string\"/>\r\n";
  text += "    </Parameters>\r\n    <GUI>\r\n";
  for (std::size_t i = 0; i < count; ++i) {
    const std::string id = std::to_string(i);
    text += "      <Pin id=\"" + id + "\" name=\"P\" direction=\"in\" datatype=\"string\" " +
            "parameterId=\"" + id + "\"/>\r\n";
  }
  return text + "    </GUI>\r\n  </Plugin>\r\n</PluginList>\r\n";
}

// A patch of one module and then, between `open` (a key and its bracket, as `"changes": [`) and
// `close`, `count` items `item(i)`, comma-separated: many small objects, many keys of one
// object, one key written again and again.
template <class Item>
std::string patchWithMany(const std::string& open, std::size_t count, Item item,
                          const std::string& close) {
  std::string text = "{\"modules\": {\"a\": {\"plugin\": \"tool_gain\"}}, \"seconds\": 2" +
                     std::string(open.empty() ? "" : ", ") + open;
  for (std::size_t i = 0; i < count; ++i)
    text += std::string(i || open.empty() ? ", " : "") + item(i);
  return text + close;
}

} // namespace tessel::test
