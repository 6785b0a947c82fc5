// Every bound of the binary reader fed the file it exists to refuse, with the reason it must
// give: truncated and corrupted images, each damaged one way, and beside them the images just
// inside each bound, which must still read.
#include "host/binary_file.h"
#include "hostile_inputs.h"
#include "plugin_images.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace {

using namespace tessel::test;
using tessel::host::inspectBinaryBytes;

// The section header fields the tests damage. Image::section turns each into an offset and width,
// so the rows need not repeat the 32-bit and 64-bit layouts.
enum class Field { Name, Type, Offset, Size, Link, Entsize };

// An image to damage, one field at a time.
struct Image {
  // Owned by value, so damage to one row's image cannot reach another's.
  std::string bytes;
  // Picks the section header layout in section() and must match the class makeElf was asked for.
  // The PE images fill it in too, but set and cut do not look at it.
  bool is64 = true;

  // Returns the image itself so that one row can chain several changes, as in elf().set(60, 0,
  // 2).section(0, ...). The rows call it on a temporary and copy the result into their table
  // within the same expression, before that temporary dies.
  Image& set(std::size_t offset, std::uint64_t value, unsigned width) {
    put(bytes, offset, value, width);
    return *this;
  }
  // Keeps the first size bytes, so cut(15) leaves bytes 0 to 14. A size above the current one
  // would pad with zeros instead of truncating.
  Image& cut(std::size_t size) {
    bytes.resize(size);
    return *this;
  }
  // A field of one of makeElf's section headers.
  Image& section(std::size_t index, Field field, std::uint64_t value) {
    // An ELF section header takes 64 bytes in a 64-bit file and 40 in a 32-bit one, so header 2
    // starts 128 or 80 bytes into the table.
    const std::size_t at = kShdrs + index * (is64 ? 64 : 40);
    // Offset, size and entry size widen with the class; name, type and link stay 4 bytes in both.
    const unsigned word = is64 ? 8 : 4;
    switch (field) {
    case Field::Name:
      return set(at, value, 4);
    case Field::Type:
      return set(at + 4, value, 4);
    case Field::Offset:
      // Name and type (4 bytes each) come first, then flags and address at word size: 4 + 4 + 8 +
      // 8 = 24, or 4 * 4 = 16.
      return set(at + (is64 ? 24 : 16), value, word);
    case Field::Size:
      return set(at + (is64 ? 32 : 20), value, word);
    case Field::Link:
      // The link follows the size directly, at 32 + 8 or 20 + 4. Its neighbour is another 4-byte
      // field, so writing a whole 64-bit word here would damage that as well.
      return set(at + (is64 ? 40 : 24), value, 4);
    case Field::Entsize:
      // The last field of the header: 56 + 8 = 64 and 36 + 4 = 40, the two strides used above.
      return set(at + (is64 ? 56 : 36), value, word);
    }
    // Each enumerator returns above; this covers a value outside the enumeration, which would
    // otherwise run off the end of a function that must return a reference.
    return *this;
  }
};

// The one flag chooses both the image and the header layout, so the two cannot disagree.
Image elf(bool is64 = true) { return {makeElf(is64), is64}; }
// The 64-bit form is PE32+, the other PE32. Their optional headers differ in length, so offsets
// from peDirectories and peSection must be asked for with the same flag.
Image pe(bool plus = true) { return {makePe(plus, 5129), plus}; }
// A 32-bit DLL with two exports and two imports (hostile_inputs.h has its layout).
Image peWithTables() { return {peWithLongTables(2), false}; }

// Measured on undamaged images, so "a byte past the end" stays exact if the images grow or shrink.
// The two classes differ in length, and each row must use the end of its own.
const std::size_t kElf64End = makeElf(true).size(), kElf32End = makeElf(false).size();
// The length of the PE32+ image only; rows on pe(false) must not use it.
const std::size_t kPeEnd = makePe(true, 5129).size();
// An offset equal to a table's size is the first one outside it: names in the section name table
// may start at 0 to 43, and 44 must be refused. A change to makeElf's strings has to be carried
// over here, or these rows no longer sit on the bound.
const std::size_t kDynstrSize = 63, kShstrtabSize = 44; // as makeElf writes them

// Turns the outcome into a string so that acceptance and refusal go through one comparison. Only
// runtime_error counts as a refusal; another exception type escapes and fails the test.
std::string reason(const std::string& image) {
  try {
    inspectBinaryBytes(image);
  } catch (const std::runtime_error& e) {
    // Copied into the returned string, since the text belongs to the exception, which ends with
    // the handler.
    return e.what();
  }
  // Cannot match an expected message, as each of those starts with the format's prefix, so an
  // image wrongly accepted shows up as "read" in the failure.
  return "read";
}

// One damaged image with the message it must produce.
struct Refusal {
  // Shown as the trace when the row fails; it plays no part in the check.
  const char* damage;
  Image image;
  // Without the "malformed ... file: " prefix, which expectRefused puts in front.
  std::string reason;
};

// Compares whole messages, not just the fact of a throw: an image refused by some earlier check
// than the one its row aims at fails here. The expectation is non-fatal, so the remaining rows
// still run.
void expectRefused(const std::string& prefix, const std::vector<Refusal>& cases) {
  for (const auto& c : cases) {
    // All rows share one EXPECT_EQ, so without the trace a failure would not tell which image it
    // was.
    SCOPED_TRACE(c.damage);
    EXPECT_EQ(prefix + c.reason, reason(c.image.bytes));
  }
}

// Starts with a space because it is appended to the name of a part: "ELF header" + kPast gives
// "ELF header runs past the end of the file".
const std::string kPast = " runs past the end of the file";

// Header offsets differ by class: in a 64-bit file the section table's offset is at 40, the entry
// size at 58, the count at 60 and the name table's index at 62; in a 32-bit one the count is at
// 48. A count of 0 sends the reader to section 0's size, and an index of 0xffff to section 0's
// link, so both fallbacks get rows of their own.
TEST(BinaryFileBounds, EachElfBoundRefusesWithItsReason) {
  // Most rows miss by the least possible amount. The identification is 16 bytes, so 15 are kept; a
  // section header is 64, so the table is put 63 before the end. A size of kElf64End - kDynsym + 1
  // makes the table starting at kDynsym end one byte past the file. With kSections at 6 the valid
  // indexes are 0 to 5. Symbols take 24 bytes in a 64-bit file, so kDynsym + 24 is the name field
  // of the second.
  expectRefused(
      "malformed ELF file: ",
      {
          {"identification cut at 15 bytes", elf().cut(15), "ELF identification" + kPast},
          {"big-endian", elf().set(5, 2, 1), "big-endian ELF files are not supported"},
          {"no data encoding", elf().set(5, 0, 1), "unknown data encoding 0"},
          {"class 0", elf().set(4, 0, 1), "unknown ELF class 0"},
          {"class 3", elf().set(4, 3, 1), "unknown ELF class 3"},
          {"64-bit header cut at 63 bytes", elf().cut(63), "ELF header" + kPast},
          {"32-bit header cut at 51 bytes", elf(false).cut(51), "ELF header" + kPast},
          {"64-bit section headers of 40 bytes", elf().set(58, 40, 2),
           "unexpected section header size"},
          {"section headers a byte past the end", elf().set(40, kElf64End + 1, 8),
           "section header" + kPast},
          {"section headers 63 bytes before the end", elf().set(40, kElf64End - 63, 8),
           "section header" + kPast},
          {"one section more than the table holds", elf().set(60, kSections + 1, 2),
           "section header table" + kPast},
          {"a count in section 0 one more than the table holds",
           elf().set(60, 0, 2).section(0, Field::Size, kSections + 1),
           "section header table" + kPast},
          {"32-bit: one section more than the table holds", elf(false).set(48, kSections + 1, 2),
           "section header table" + kPast},
          {"name table index past the count", elf().set(62, kSections, 2),
           "section index 6 out of range"},
          {"name table index in section 0 past the count",
           elf().set(62, 0xffff, 2).section(0, Field::Link, kSections),
           "section index 6 out of range"},
          {"name table that is no string table", elf().set(62, kSecDynsym, 2),
           "section name table is not a string table"},
          {"name table a byte longer than the file",
           elf().section(kSecShstrtab, Field::Size, kElf64End - kShstrtab + 1),
           "section name table" + kPast},
          {"name table past the end", elf().section(kSecShstrtab, Field::Offset, kElf64End + 1),
           "section name table" + kPast},
          {"a section name at the end of the name table",
           elf().section(kSecGmpxml, Field::Name, kShstrtabSize),
           "section name lies outside the section name table"},
          {"a section name far outside the name table",
           elf().section(kSecDynstr, Field::Name, 0xffffffff),
           "section name lies outside the section name table"},
          {"symbols of 16 bytes in a 64-bit file", elf().section(kSecDynsym, Field::Entsize, 16),
           "unexpected .dynsym entry size"},
          {"symbols of 24 bytes in a 32-bit file",
           elf(false).section(kSecDynsym, Field::Entsize, 24), "unexpected .dynsym entry size"},
          {"symbol table a byte longer than the file",
           elf().section(kSecDynsym, Field::Size, kElf64End - kDynsym + 1), ".dynsym" + kPast},
          {"symbol strings that are no string table",
           elf().section(kSecDynsym, Field::Link, kSecDynsym),
           ".dynsym string table is not a string table"},
          {"symbol strings in no section", elf().section(kSecDynsym, Field::Link, kSections),
           "section index 6 out of range"},
          {"a symbol named at the end of its strings", elf().set(kDynsym + 24, kDynstrSize, 4),
           "symbol name" + kPast},
          {"symbol strings cut inside the first name", elf().section(kSecDynstr, Field::Size, 5),
           "symbol name is not NUL-terminated"},
          {"dynamic entries of 8 bytes in a 64-bit file",
           elf().section(kSecDynamic, Field::Entsize, 8), "unexpected .dynamic entry size"},
          {"dynamic strings that are no string table",
           elf().section(kSecDynamic, Field::Link, kSecGmpxml),
           ".dynamic string table is not a string table"},
          {"a needed library named at the end of its strings",
           elf().set(kDynamic + 8, kDynstrSize, 8), "DT_NEEDED" + kPast},
          {"dynamic table a byte longer than the file",
           elf().section(kSecDynamic, Field::Size, kElf64End - kDynamic + 1), ".dynamic" + kPast},
          {"description a byte longer than the file",
           elf().section(kSecGmpxml, Field::Size, kElf64End - kGmpxml + 1),
           "description section" + kPast},
          {"32-bit: description a byte longer than the file",
           elf(false).section(kSecGmpxml, Field::Size, kElf32End - kGmpxml + 1),
           "description section" + kPast},
          {"description a byte past the end",
           elf()
               .section(kSecGmpxml, Field::Offset, kElf64End + 1)
               .section(kSecGmpxml, Field::Size, 0),
           "description section" + kPast},
      });
}

TEST(BinaryFileBounds, EachPeBoundRefusesWithItsReason) {
  // Data directories are 8 bytes each, an address and then a size. Exports are entry 0, imports
  // entry 1 and resources entry 2, hence 2 * 8 here and tableDirectories + 8 in the import rows.
  const std::size_t resources = peDirectories(true) + 2 * 8,
                    tableDirectories = peDirectories(false);
  // Within a section header the virtual size is at +8, the raw size at +16 and the raw data's file
  // offset at +20.
  const std::size_t section = peSection(true);
  // Addresses here are relative to the loaded image, not to the file. In peWithTables the section
  // maps address 0x1000 to file offset 0x200 and ends at 0x1100, or 0x300 in the file, so address
  // 0x10ff is byte 0x2ff. An export directory takes 40 bytes, so 0x1100 - 39 leaves it one short.
  // An import descriptor takes 20: one placed at 0x1100 - 20 with its name set fills the section,
  // leaving no room for the empty descriptor that ends the list.
  expectRefused(
      "malformed PE file: ",
      {
          {"DOS header cut at 63 bytes", pe().cut(0x3f), "DOS header" + kPast},
          {"PE header 3 bytes before the end", pe().set(0x3c, kPeEnd - 3, 4),
           "PE signature" + kPast},
          {"PE header a byte past the end", pe().set(0x3c, kPeEnd + 1, 4), "PE signature" + kPast},
          {"another signature", pe().set(0x41, 'X', 1), "missing PE signature"},
          {"file header cut at 19 bytes", pe().cut(0x44 + 19), "COFF file header" + kPast},
          {"optional header cut a byte short", pe().cut(kPeOptional + 239),
           "optional header" + kPast},
          {"optional header longer than the file", pe().set(0x54, 0xffff, 2),
           "optional header" + kPast},
          {"another magic", pe().set(kPeOptional, 0x107, 2), "unknown optional header magic"},
          {"optional header of 1 byte", pe().set(0x54, 1, 2), "unknown optional header magic"},
          {"PE32+ optional header a byte short of its fields", pe().set(0x54, 111, 2),
           "optional header too small"},
          {"PE32 optional header a byte short of its fields", pe(false).set(0x54, 95, 2),
           "optional header too small"},
          {"more sections than the file holds", pe().set(0x46, 0xffff, 2), "section table" + kPast},
          {"resources at an address outside every section", pe().set(resources, 0x5000, 4),
           "resource directory has an address outside every section"},
          {"resources at the first address after their section",
           pe().set(resources, kPeRva + (kPeEnd - kPeRsrc), 4),
           "resource directory has an address outside every section"},
          {"resources at the first address after the headers", pe().set(resources, kPeRsrc, 4),
           "resource directory has an address outside every section"},
          {"resources 15 bytes before the end of their section",
           pe().set(resources, kPeRva + (kPeEnd - kPeRsrc) - 15, 4),
           "resource directory runs past the end of its section"},
          {"resources 15 bytes before the end of the headers", pe().set(resources, kPeRsrc - 15, 4),
           "resource directory runs past the end of its section"},
          {"section bytes past the end of the file", pe().set(section + 20, kPeEnd + 1, 4),
           "resource directory" + kPast},
          {"a root of 65535 named entries", pe().set(kPeRsrc + 0x0c, 0xffff, 2),
           "resource directory entries" + kPast},
          {"the type's entry pointing at data", pe().set(kPeRsrc + 0x1c, 0x20, 4),
           "resource entry is not a directory"},
          {"the language's entry pointing back at the root",
           {makePe(true, 5129, true), true},
           "resource language entry is not a data entry"},
          {"the data entry cut by the end of the tree",
           pe().set(kPeRsrc + 0x4c, kPeEnd - kPeRsrc - 2, 4), "resource data entry" + kPast},
          {"data at an address outside every section", pe().set(kPeRsrc + 0x50, 0x5000, 4),
           "resource data has an address outside every section"},
          {"data a byte longer than its section",
           pe().set(kPeRsrc + 0x54, kDescription.size() + 1, 4),
           "resource data runs past the end of its section"},
          {"data a byte longer than a section that claims more than the file holds",
           pe().set(section + 8, 0, 4)
               .set(section + 16, 0x1000, 4)
               .set(kPeRsrc + 0x54, kDescription.size() + 1, 4),
           "resource data runs past the end of its section"},
          {"a type named past the end", pe().set(kPeRsrc + 0x10, 0x8000fff0, 4),
           "resource name" + kPast},
          {"exports at an address outside every section",
           peWithTables().set(tableDirectories, 0x5000, 4),
           "export directory has an address outside every section"},
          {"exports 39 bytes before the end of their section",
           peWithTables().set(tableDirectories, 0x1100 - 39, 4),
           "export directory runs past the end of its section"},
          {"more export names than the section holds",
           peWithTables().set(0x200 + 0x60 + 24, 0x40000000, 4),
           "export name table runs past the end of its section"},
          {"an export named at an address outside every section",
           peWithTables().set(0x200 + 0x88, 0x5000, 4),
           "export name has an address outside every section"},
          {"an export named by the last byte, which is no NUL",
           peWithTables().set(0x2ff, 'Y', 1).set(0x200 + 0x88, 0x10ff, 4),
           "export name is not NUL-terminated"},
          {"imports at an address outside every section",
           peWithTables().set(tableDirectories + 8, 0x5000, 4),
           "import directory has an address outside every section"},
          {"an import named at an address outside every section",
           peWithTables().set(0x200 + 0x90 + 12, 0x5000, 4),
           "imported DLL name has an address outside every section"},
          {"imports that fill their section without an end",
           peWithTables().set(tableDirectories + 8, 0x1100 - 20, 4).set(0x300 - 20 + 12, 0x1042, 4),
           "import directory is not terminated"},
      });
}

// Just inside each bound the file reads, with its description where it has one.
TEST(BinaryFileBounds, WhatLiesJustInsideEachBoundIsRead) {
  // Stretches the description over everything from kGmpxml on, one byte less than the size refused
  // above. Kept in a variable because the expected text is cut from the same bytes.
  const Image toTheEnd = elf().section(kSecGmpxml, Field::Size, kElf64End - kGmpxml);
  // The same header as in the refusal test: sizes at +8 and +16.
  const std::size_t section = peSection(true);
  // Reading without an exception is not enough; the description must match too. Some shapes hide
  // it: with two data directories the resource entry, the third, is not there, and a section named
  // by the table's last byte has an empty name. Section type 8 occupies no file space, so its size
  // of 1 << 40 is not held against the file's length.
  struct Case {
    const char* shape;
    Image image;
    // No value means that no description was found; an empty string means that one was found with
    // no bytes in it. The comparison tells the two apart.
    std::optional<std::string> description;
  } cases[] = {
      {"no section headers", elf().set(40, 0, 8), std::nullopt},
      {"the section count in section 0", elf().set(60, 0, 2).section(0, Field::Size, kSections),
       kDescription},
      {"the name table index in section 0",
       elf().set(62, 0xffff, 2).section(0, Field::Link, kSecShstrtab), kDescription},
      {"no name table", elf().set(62, 0, 2), std::nullopt},
      {"a section name at the last byte of the name table",
       elf().section(kSecGmpxml, Field::Name, kShstrtabSize - 1), std::nullopt},
      {"a description to the last byte of the file", toTheEnd, toTheEnd.bytes.substr(kGmpxml)},
      {"an empty description at the end of the file",
       elf().section(kSecGmpxml, Field::Offset, kElf64End).section(kSecGmpxml, Field::Size, 0), ""},
      {"a description with no bytes in the file",
       elf().section(kSecGmpxml, Field::Type, 8).section(kSecGmpxml, Field::Size, 1ull << 40), ""},
      {"two data directories counted", pe().set(peDirectories(true) - 4, 2, 4), std::nullopt},
      {"room for two data directories", pe().set(0x54, 112 + 2 * 8, 2), std::nullopt},
      {"a section that claims more than the file holds",
       pe().set(section + 8, 0, 4).set(section + 16, 0x1000, 4), kDescription},
      {"resources in the last 16 bytes of the headers",
       pe().set(peDirectories(true) + 2 * 8, kPeRsrc - 16, 4), std::nullopt},
  };
  // The rows are independent, and neither a mismatch nor an exception ends the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    try {
      // The read happens inside the try, so a refusal is charged to its own row.
      EXPECT_EQ(c.description, inspectBinaryBytes(c.image.bytes).description);
    } catch (const std::runtime_error& e) {
      // Reports the reader's reason, which names the bound that was drawn too tight; left
      // uncaught, the exception would end the test and skip the later rows.
      ADD_FAILURE() << e.what();
    }
  }
}

} // namespace
