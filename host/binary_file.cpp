/*
 * Turns the bytes of an ELF or PE plug-in into a BinaryInfo: machine, word size, exported and
 * imported names, and the embedded description. inspectBinary loads the file and hands it to
 * inspectBinaryBytes, which picks ElfReader or PeReader by the leading magic bytes. Both readers
 * go through the bounds-checked Bytes and charge the names they copy to one NameBudget. Malformed
 * input ends in a std::runtime_error, which gains the format and then the path on its way up. A
 * reader serves a single read(), because that call fills in the offsets and counts its helpers
 * depend on.
 */
#include "binary_file.h"
#include "binary_bytes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tessel::host {
namespace {

using detail::Bytes;
using detail::fail;
using detail::NameBudget;

// --- ELF -----------------------------------------------------------------------------------

constexpr std::uint32_t kShtStrtab = 3;
constexpr std::uint32_t kShtDynamic = 6;
constexpr std::uint32_t kShtNobits = 8;
constexpr std::uint32_t kShtDynsym = 11;
constexpr std::uint64_t kShnXindex = 0xffff;
constexpr std::uint64_t kDtNull = 0;
constexpr std::uint64_t kDtNeeded = 1;

// The header fields the reader needs, widened to 64 bits where the two classes differ, so that
// code after section() need not care which class it reads.
struct ElfSection {
  std::uint32_t name = 0;
  std::uint32_t type = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint32_t link = 0;
  std::uint64_t entsize = 0;
};

// Works from the section headers alone. It holds references, so the Bytes and the NameBudget must
// outlive it.
class ElfReader {
public:
  ElfReader(const Bytes& file, NameBudget& names) : file_(file), names_(names) {}

  BinaryInfo read() {
    // These 16 bytes have the same layout in both classes, so class and encoding are settled
    // before any field whose offset depends on them.
    file_.require(0, 16, "ELF identification");
    const std::uint8_t elfClass = file_.u8(4, "ELF class");
    const std::uint8_t encoding = file_.u8(5, "ELF data encoding");
    // Bytes reads little-endian only; every multi-byte field of such a file would come out
    // byte-swapped.
    if (encoding == 2) fail("big-endian ELF files are not supported");
    if (encoding != 1) fail("unknown data encoding " + std::to_string(encoding));
    if (elfClass != 1 && elfClass != 2) fail("unknown ELF class " + std::to_string(elfClass));
    is64_ = elfClass == 2;
    file_.require(0, is64_ ? 64 : 52, "ELF header");

    BinaryInfo info;
    info.format = BinaryFormat::Elf;
    info.is64Bit = is64_;
    info.machine = file_.u16(18, "e_machine");

    shoff_ = word(is64_ ? 40 : 32, "e_shoff");
    // A file without section headers is loadable but carries nothing we can look up.
    if (shoff_ == 0) return info;
    // Headers are found by multiplying an index by shdrSize(), so a file declaring another stride
    // is refused instead of misread.
    if (file_.u16(is64_ ? 58 : 46, "e_shentsize") != shdrSize())
      fail("unexpected section header size");
    const std::uint64_t shnum = file_.u16(is64_ ? 60 : 48, "e_shnum");
    std::uint64_t shstrndx = file_.u16(is64_ ? 62 : 50, "e_shstrndx");
    // Counts that do not fit in 16 bits are stored in section 0, so it is read before the count
    // is known (e_shnum 0 would put section 0 itself out of range).
    const ElfSection first = section(0);
    // A file with 70000 sections stores 0 in e_shnum and 70000 in the sh_size of section 0.
    shnum_ = shnum != 0 ? shnum : first.size;
    if (shstrndx == kShnXindex) shstrndx = first.link;
    // Must precede the loop and any further section() call: it bounds shnum_ by the file's size,
    // so an inflated count fails at once.
    file_.requireArray(shoff_, shnum_, shdrSize(), "section header table");

    std::string_view sectionNames;
    // Index 0 means there is no section name table. The description then cannot be found, but
    // exports and imports still are, as they go by section type.
    if (shstrndx != 0) sectionNames = stringTable(shstrndx, "section name table");

    bool haveSymbols = false, haveDynamic = false;
    // Section 0 is the null entry and describes no content. Of several symbol or dynamic tables
    // the first one counts.
    for (std::uint64_t i = 1; i < shnum_; ++i) {
      const ElfSection s = section(i);
      if (s.type == kShtDynsym && !haveSymbols) {
        haveSymbols = true;
        info.exports = readExports(s);
      } else if (s.type == kShtDynamic && !haveDynamic) {
        haveDynamic = true;
        info.imports = readNeeded(s);
      }
      // Tested for every section whatever its type, hence not a further else branch.
      if (!sectionNames.empty() && !info.description && isDescriptionSection(sectionNames, s))
        info.description = std::string(contents(s, "description section"));
    }
    return info;
  }

private:
  std::uint64_t shdrSize() const { return is64_ ? 64 : 40; }

  // For fields that are 8 bytes wide in 64-bit files and 4 in 32-bit ones; the caller must pick
  // the matching offset.
  std::uint64_t word(std::uint64_t offset, const char* what) const {
    return file_.uint(offset, is64_ ? 8 : 4, what);
  }

  ElfSection section(std::uint64_t index) const {
    if (index >= shnum_) fail("section index " + std::to_string(index) + " out of range");
    // Cannot wrap: for index 0 the product is 0, and larger indexes are only let through once the
    // whole table is known to fit in the file.
    const std::uint64_t base = shoff_ + index * shdrSize();
    file_.require(base, shdrSize(), "section header");
    ElfSection s;
    s.name = file_.u32(base, "sh_name");
    s.type = file_.u32(base + 4, "sh_type");
    // The flags and the address before sh_offset are 8 or 4 bytes each, which gives 8 + 2 * 8 = 24
    // or 8 + 2 * 4 = 16.
    s.offset = word(base + (is64_ ? 24 : 16), "sh_offset");
    s.size = word(base + (is64_ ? 32 : 20), "sh_size");
    s.link = file_.u32(base + (is64_ ? 40 : 24), "sh_link");
    s.entsize = word(base + (is64_ ? 56 : 36), "sh_entsize");
    return s;
  }

  std::string_view contents(const ElfSection& s, const char* what) const {
    // Such a section takes up no file bytes, so its offset and size must not be used for reading.
    // Only a description section can get here with this type, as the other callers have matched a
    // different one; it then counts as present but empty.
    if (s.type == kShtNobits) return {};
    return file_.view(s.offset, s.size, what);
  }

  // The type check catches a link to the wrong section. Callers wrap the result in its own Bytes,
  // so a name cannot run on past its table into other file content.
  std::string_view stringTable(std::uint64_t index, const char* what) const {
    const ElfSection s = section(index);
    if (s.type != kShtStrtab) fail(std::string(what) + " is not a string table");
    return contents(s, what);
  }

  // Compares only as many bytes as the name has, so scanning many sections stays linear even
  // when the name table has no terminators.
  static bool isDescriptionSection(std::string_view names, const ElfSection& s) {
    // The NUL makes this 8 bytes, so a longer name such as .gmpxml2 does not match.
    static constexpr std::string_view kName(".gmpxml", sizeof(".gmpxml")); // with the NUL
    // Past the end, substr would throw std::out_of_range, which is not a std::runtime_error and
    // would slip by the handler in inspectBinaryBytes.
    if (s.name >= names.size()) fail("section name lies outside the section name table");
    return names.substr(s.name, kName.size()) == kName;
  }

  // Lists the names a loader could look up: defined, global or weak, visible functions and
  // objects, in table order and without duplicates.
  std::vector<std::string> readExports(const ElfSection& symtab) {
    const std::uint64_t symSize = is64_ ? 24 : 16;
    if (symtab.entsize != symSize) fail("unexpected .dynsym entry size");
    const Bytes symbols(contents(symtab, ".dynsym"));
    const Bytes strings(stringTable(symtab.link, ".dynsym string table"));
    std::vector<std::string> exports;
    // Each name offset is read once however many symbols point at it, so symbols that all name
    // one long string cost no more than the string. The same name may also sit at another
    // offset (versioned symbols repeat a name): a hash of the contents keeps that check linear.
    std::vector<bool> seenOffset(static_cast<std::size_t>(strings.size()));
    std::unordered_set<std::string_view> seenName;
    // A partial entry at the end is ignored: 50 bytes of 24-byte entries give offsets 0 and 24.
    for (std::uint64_t off = 0; off + symSize <= symbols.size(); off += symSize) {
      // In 64-bit entries these three fields follow the name directly; in 32-bit ones the value
      // and the size come between, 8 bytes in all.
      const std::uint8_t info = symbols.u8(off + (is64_ ? 4 : 12), "st_info");
      const std::uint8_t other = symbols.u8(off + (is64_ ? 5 : 13), "st_other");
      const std::uint16_t shndx = symbols.u16(off + (is64_ ? 6 : 14), "st_shndx");
      // st_info packs two fields: 0x12 is bind 1 (global) and type 2 (function), which passes the
      // tests below.
      const unsigned bind = info >> 4, type = info & 0xf, visibility = other & 3;
      const bool globalOrWeak = bind == 1 || bind == 2;
      const bool funcOrObject = type == 1 || type == 2;
      const bool visible = visibility == 0 || visibility == 3; // default or protected
      // Section index 0 marks a symbol the file uses but does not define, so it is no export.
      if (!globalOrWeak || !funcOrObject || !visible || shndx == 0) continue;
      const std::uint32_t nameOffset = symbols.u32(off, "st_name");
      // An offset outside the table is not looked up here but falls through to cstring, which
      // throws. That is also why the write to seenOffset below is in range.
      if (nameOffset < seenOffset.size() && seenOffset[nameOffset]) continue;
      const std::string_view name = strings.cstring(nameOffset, "symbol name");
      seenOffset[nameOffset] = true;
      // Only names that are kept are charged to the budget. The views in seenName point into the
      // file's bytes, not into exports, so they stay valid as that vector grows.
      if (seenName.insert(name).second) exports.push_back(names_.take(name));
    }
    return exports;
  }

  // Each entry is a tag and a value of equal width; for a needed library the value is an offset
  // into the linked string table. Order and repeats are kept.
  std::vector<std::string> readNeeded(const ElfSection& dynamic) {
    const std::uint64_t entSize = is64_ ? 16 : 8;
    if (dynamic.entsize != entSize) fail("unexpected .dynamic entry size");
    const Bytes entries(contents(dynamic, ".dynamic"));
    const Bytes strings(stringTable(dynamic.link, ".dynamic string table"));
    const unsigned width = is64_ ? 8 : 4;
    std::vector<std::string> needed;
    for (std::uint64_t off = 0; off + entSize <= entries.size(); off += entSize) {
      const std::uint64_t tag = entries.uint(off, width, "d_tag");
      // The null tag ends the list, and whatever follows it in the section is not part of it.
      if (tag == kDtNull) break;
      if (tag == kDtNeeded)
        needed.push_back(
            names_.take(strings.cstring(entries.uint(off + width, width, "d_val"), "DT_NEEDED")));
    }
    return needed;
  }

  const Bytes& file_;
  NameBudget& names_;
  bool is64_ = false;
  std::uint64_t shoff_ = 0;
  std::uint64_t shnum_ = 1; // section(0) is read before the real count is known
};

// --- PE ------------------------------------------------------------------------------------

constexpr unsigned kExportDirectory = 0;
constexpr unsigned kImportDirectory = 1;
constexpr unsigned kResourceDirectory = 2;
constexpr std::uint32_t kResourceSubdirectory = 0x80000000u;
// The same bit as above but in an entry's Name field: set, the other 31 bits are the offset of a
// string; clear, the field is a numeric id.
constexpr std::uint32_t kResourceNamed = 0x80000000u;
constexpr std::uint32_t kDescriptionId = 1;
// The host looks the description up with this language, so no other one will do.
constexpr std::uint32_t kDescriptionLanguage = 5129;

struct PeSection {
  std::uint64_t address = 0;    // VirtualAddress
  std::uint64_t mappedSize = 0; // bytes of the section that come from the file
  std::uint64_t fileOffset = 0;
};

// PE tables refer to each other by RVA, an address in the loaded image, so the lookups go through
// map(). That needs sections_ and headersSize_, which read() fills first.
class PeReader {
public:
  PeReader(const Bytes& file, NameBudget& names) : file_(file), names_(names) {}

  BinaryInfo read() {
    file_.require(0, 64, "DOS header");
    const std::uint64_t peHeader = file_.u32(0x3c, "e_lfanew");
    // The length is given because the signature contains NULs; without it only the two letters
    // would be compared.
    if (file_.view(peHeader, 4, "PE signature") != std::string_view("PE\0\0", 4))
      fail("missing PE signature");
    const std::uint64_t coff = peHeader + 4;
    file_.require(coff, 20, "COFF file header");
    BinaryInfo info;
    info.format = BinaryFormat::Pe;
    info.machine = file_.u16(coff, "Machine");
    const std::uint16_t sectionCount = file_.u16(coff + 2, "NumberOfSections");
    const std::uint16_t optionalSize = file_.u16(coff + 16, "SizeOfOptionalHeader");

    const std::uint64_t optional = coff + 20;
    file_.require(optional, optionalSize, "optional header");
    // A header too short to hold the magic yields 0, which the next check rejects.
    const std::uint16_t magic = optionalSize >= 2 ? file_.u16(optional, "optional header") : 0;
    if (magic != 0x10b && magic != 0x20b) fail("unknown optional header magic");
    info.is64Bit = magic == 0x20b;
    // Everything up to and including NumberOfRvaAndSizes; the data directories follow.
    const std::uint64_t fixedSize = info.is64Bit ? 112 : 96;
    // Also keeps optionalSize - fixedSize below from wrapping around.
    if (optionalSize < fixedSize) fail("optional header too small");
    headersSize_ = file_.u32(optional + 60, "SizeOfHeaders");
    directories_ = optional + fixedSize;
    // The declared count is capped by the room in the header: with 240 bytes in a 64-bit file,
    // (240 - 112) / 8 = 16 directories count, even if 1000 are declared.
    directoryCount_ = std::min<std::uint64_t>(
        file_.u32(optional + fixedSize - 4, "NumberOfRvaAndSizes"), (optionalSize - fixedSize) / 8);

    // The section table follows the optional header at its declared size, not at fixedSize.
    const std::uint64_t table = optional + optionalSize;
    file_.requireArray(table, sectionCount, 40, "section table");
    for (std::uint64_t i = 0; i < sectionCount; ++i) {
      const std::uint64_t h = table + i * 40;
      const std::uint64_t virtualSize = file_.u32(h + 8, "VirtualSize");
      const std::uint64_t rawSize = file_.u32(h + 16, "SizeOfRawData");
      PeSection s;
      s.address = file_.u32(h + 12, "VirtualAddress");
      // Raw data may be padded beyond VirtualSize, and memory may extend beyond the raw data as
      // zeros, so only the smaller counts. Sizes 0x1234 and 0x1400 give 0x1234; 0x3000 and 0x200
      // give 0x200.
      s.mappedSize = virtualSize == 0 ? rawSize : std::min(virtualSize, rawSize);
      s.fileOffset = file_.u32(h + 20, "PointerToRawData");
      sections_.push_back(s);
    }
    // Sorted so address lookups stay logarithmic even with thousands of sections.
    std::sort(sections_.begin(), sections_.end(),
              [](const PeSection& a, const PeSection& b) { return a.address < b.address; });

    // These three call map(), whose binary search relies on the sort above.
    info.exports = readExports();
    info.imports = readImports();
    info.description = readDescription();
    return info;
  }

private:
  struct Mapped {
    std::uint64_t offset;    // file offset of the address
    std::uint64_t available; // file-backed bytes from there to the end of its section
  };

  // Translates an RVA to a file offset, requiring `length` bytes to be file-backed.
  Mapped map(std::uint64_t rva, std::uint64_t length, const char* what) const {
    // Finds the first section starting beyond rva, so the one before it is the only candidate.
    // With sections at 0x1000 and 0x2000, rva 0x1800 leads to the first.
    auto it = std::upper_bound(sections_.begin(), sections_.end(), rva,
                               [](std::uint64_t a, const PeSection& s) { return a < s.address; });
    Mapped m{0, 0};
    // The candidate starts at or below rva, so the subtraction cannot wrap.
    if (it != sections_.begin() && rva - std::prev(it)->address < std::prev(it)->mappedSize) {
      const PeSection& s = *std::prev(it);
      // For a section at 0x1000 with 0x1234 mapped bytes at file offset 0x400, rva 0x1800 gives
      // offset 0xc00 and 0xa34 bytes available.
      m = {s.fileOffset + (rva - s.address), s.mappedSize - (rva - s.address)};
    } else if (rva < headersSize_) {
      // The headers are loaded at the start of the image, so there an RVA is the file offset
      // itself.
      m = {rva, headersSize_ - rva};
    } else {
      fail(std::string(what) + " has an address outside every section");
    }
    // Length 0 still checks that the offset is within the file; otherwise the subtraction below
    // could wrap.
    file_.require(m.offset, 0, what);
    // A section header can promise more than the file holds. After this cut a caller may view all
    // of the available bytes.
    m.available = std::min(m.available, file_.size() - m.offset);
    if (length > m.available) fail(std::string(what) + " runs past the end of its section");
    return m;
  }

  std::string_view mapCString(std::uint64_t rva, const char* what) const {
    const Mapped m = map(rva, 1, what);
    // The NUL is searched for only up to the end of the section. The Bytes is a temporary, but the
    // view returned refers to the file's data and outlives it.
    return Bytes(file_.view(m.offset, m.available, what)).cstring(0, what);
  }

  // {RVA, Size} of a data directory; RVA 0 means absent.
  std::pair<std::uint32_t, std::uint32_t> directory(unsigned index) const {
    // A directory beyond the count reads like one with RVA 0, so callers have one test for both.
    if (index >= directoryCount_) return {0, 0};
    const std::uint64_t entry = directories_ + index * 8;
    return {file_.u32(entry, "data directory"), file_.u32(entry + 4, "data directory")};
  }

  std::vector<std::string> readExports() {
    const std::uint32_t rva = directory(kExportDirectory).first;
    if (rva == 0) return {};
    const std::uint64_t dir = map(rva, 40, "export directory").offset;
    // Held in 64 bits so that count * 4 cannot wrap: in 32 bits a count of 0x40000001 would ask
    // for just 4 bytes.
    const std::uint64_t count = file_.u32(dir + 24, "NumberOfNames");
    // A library may export by ordinal alone; there are no names to list then, and the name table's
    // address is left unread.
    if (count == 0) return {};
    const std::uint64_t namePointers =
        map(file_.u32(dir + 32, "AddressOfNames"), count * 4, "export name table").offset;
    std::vector<std::string> exports;
    // Unlike the ELF side this drops no duplicates: a string that many entries point at is copied
    // and charged each time, until the budget throws.
    for (std::uint64_t i = 0; i < count; ++i)
      exports.push_back(names_.take(
          mapCString(file_.u32(namePointers + i * 4, "export name table"), "export name")));
    return exports;
  }

  std::vector<std::string> readImports() {
    const std::uint32_t rva = directory(kImportDirectory).first;
    if (rva == 0) return {};
    const Mapped table = map(rva, 20, "import directory");
    std::vector<std::string> imports;
    // The table ends with an entry whose Name is 0; running off the section first is an error.
    for (std::uint64_t off = table.offset; off + 20 <= table.offset + table.available; off += 20) {
      const std::uint32_t name = file_.u32(off + 12, "import descriptor");
      if (name == 0) return imports;
      imports.push_back(names_.take(mapCString(name, "imported DLL name")));
    }
    fail("import directory is not terminated");
  }

  // A missing directory or a level without a match means no description and gives nullopt; a
  // malformed tree throws.
  std::optional<std::string> readDescription() const {
    const std::uint32_t rva = directory(kResourceDirectory).first;
    if (rva == 0) return std::nullopt;
    // Offsets inside the resource tree are relative to its start; confining them to the
    // section that holds the root keeps every lookup inside the file.
    const Mapped root = map(rva, 16, "resource directory");
    const Bytes tree(file_.view(root.offset, root.available, "resource directory"));

    // The tree is walked exactly three levels (type, name, language) without recursion, so a
    // subdirectory pointing back at an ancestor cannot loop.
    const auto typeDir = subdirectory(
        findEntry(tree, 0, [&](std::uint32_t name) { return isDescriptionType(tree, name); }));
    if (!typeDir) return std::nullopt;
    const auto nameDir = subdirectory(
        findEntry(tree, *typeDir, [](std::uint32_t name) { return name == kDescriptionId; }));
    if (!nameDir) return std::nullopt;
    // The third level must lead to a leaf, so the target is kept raw and its high bit tested below
    // instead of going through subdirectory().
    const auto data =
        findEntry(tree, *nameDir, [](std::uint32_t name) { return name == kDescriptionLanguage; });
    if (!data) return std::nullopt;
    if (*data & kResourceSubdirectory) fail("resource language entry is not a data entry");
    // The data entry holds an RVA, unlike the tree's own offsets, so it goes through map() and may
    // lie outside the root's section.
    const std::uint32_t dataRva = tree.u32(*data, "resource data entry");
    const std::uint32_t dataSize = tree.u32(std::uint64_t{*data} + 4, "resource data entry");
    return std::string(
        file_.view(map(dataRva, dataSize, "resource data").offset, dataSize, "resource data"));
  }

  // OffsetToData of the first entry of the directory at `dir` whose Name matches.
  template <typename Match>
  static std::optional<std::uint32_t> findEntry(const Bytes& tree, std::uint64_t dir,
                                                Match matches) {
    // Named and numbered entries are counted apart but stored in one array behind the 16-byte
    // header. Counts of 1 and 2 give 3 entries, from dir + 16 up to dir + 40.
    const std::uint64_t count = std::uint64_t{tree.u16(dir + 12, "resource directory")} +
                                tree.u16(dir + 14, "resource directory");
    tree.requireArray(dir + 16, count, 8, "resource directory entries");
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t entry = dir + 16 + i * 8;
      // The predicate sees the whole Name field, high bit included, so comparing with a small
      // number can only match a numeric id.
      if (matches(tree.u32(entry, "resource entry"))) return tree.u32(entry + 4, "resource entry");
    }
    return std::nullopt;
  }

  // Passes a missing target through, so lookups can be chained, and strips the flag bit:
  // 0x80000030 becomes 0x30.
  static std::optional<std::uint64_t> subdirectory(std::optional<std::uint32_t> target) {
    if (!target) return std::nullopt;
    if (!(*target & kResourceSubdirectory)) fail("resource entry is not a directory");
    return *target & ~kResourceSubdirectory;
  }

  // Type names are stored as a UTF-16 length followed by that many UTF-16 code units.
  static bool isDescriptionType(const Bytes& tree, std::uint32_t name) {
    if (!(name & kResourceNamed)) return false;
    static constexpr char kType[] = "GMPXML";
    constexpr std::uint64_t kLength = sizeof(kType) - 1;
    const std::uint64_t offset = name & ~kResourceNamed;
    // Comparing the length first rules out longer names that merely begin with the type's name.
    if (tree.u16(offset, "resource name") != kLength) return false;
    // Units are 2 bytes each after the 2-byte length, so unit 3 is read at offset + 8. The
    // comparison is case-sensitive.
    for (std::uint64_t i = 0; i < kLength; ++i)
      if (tree.u16(offset + 2 + 2 * i, "resource name") != static_cast<unsigned char>(kType[i]))
        return false;
    return true;
  }

  const Bytes& file_;
  NameBudget& names_;
  std::vector<PeSection> sections_;
  std::uint64_t headersSize_ = 0;
  std::uint64_t directories_ = 0;
  std::uint64_t directoryCount_ = 0;
};

} // namespace

BinaryInfo inspectBinaryBytes(const std::string& bytes) {
  const Bytes file(bytes);
  NameBudget names(file.size());
  // Has no terminating NUL, so the comparison below must be given the length. Input shorter than a
  // magic, even empty, matches neither and reaches the last fail.
  static constexpr char kElfMagic[] = {'\x7f', 'E', 'L', 'F'};
  if (bytes.compare(0, 4, kElfMagic, 4) == 0) {
    try {
      return ElfReader(file, names).read();
    } catch (const std::runtime_error& e) {
      fail(std::string("malformed ELF file: ") + e.what());
    }
  }
  if (bytes.compare(0, 2, "MZ") == 0) {
    try {
      return PeReader(file, names).read();
    } catch (const std::runtime_error& e) {
      fail(std::string("malformed PE file: ") + e.what());
    }
  }
  fail("not an ELF or PE file");
}

std::string detail::readPluginFile(const std::string& path) {
  // Narrow paths would go through the ANSI code page on Windows; the host's paths are UTF-8.
  std::filesystem::path file;
  try {
    file = std::filesystem::u8path(path);
  } catch (const std::exception&) {
    fail(path + ": path is not valid UTF-8");
  }
  // A directory opens fine on Linux and then reports a nonsensical size; a FIFO would block.
  std::error_code ignored;
  // A path that does not exist passes this test and is reported by the open below.
  const std::filesystem::file_status status = std::filesystem::status(file, ignored);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    fail(path + ": not a regular file");
  std::ifstream in(file, std::ios::binary);
  if (!in) fail(path + ": cannot open file");
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) fail(path + ": cannot determine file size");
  // Checked before the buffer is allocated; a file of exactly the maximum size is still accepted.
  if (static_cast<std::uint64_t>(size) > detail::kMaxFileSize) fail(path + ": file is too large");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.seekg(0, std::ios::beg);
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  // A file that shrank after it was measured comes up short here. An empty one passes and is
  // returned as an empty string.
  if (in.gcount() != static_cast<std::streamsize>(size)) fail(path + ": read error");
  return bytes;
}

BinaryInfo inspectBinary(const std::string& path) {
  // Outside the try because its messages already start with the path. Errors from the parser get
  // it below, as in "x.so: malformed ELF file: unknown ELF class 3".
  const std::string bytes = detail::readPluginFile(path);
  try {
    return inspectBinaryBytes(bytes);
  } catch (const std::runtime_error& e) {
    fail(path + ": " + e.what());
  }
}

std::string formatName(const BinaryInfo& info) {
  if (info.format == BinaryFormat::Elf) return "ELF";
  return info.is64Bit ? "PE32+" : "PE32";
}

std::string machineName(const BinaryInfo& info) {
  const bool elf = info.format == BinaryFormat::Elf;
  // e_machine and IMAGE_FILE_HEADER.Machine number the same processors differently.
  struct Named {
    std::uint16_t elf, pe;
    const char* name;
  };
  // A 0 means the row has no number in that format: the 64-bit ARM processor has one row for each
  // format, as its name differs.
  static constexpr Named names[] = {{3, 0x14c, "i386"},
                                    {62, 0x8664, "x86-64"},
                                    {40, 0x1c4, "ARM"},
                                    {183, 0, "AArch64"},
                                    {0, 0xaa64, "ARM64"}};
  // Machine 0 is excluded because it would match those empty cells: an ELF file with e_machine 0
  // would be called ARM64 instead of "machine 0x0".
  for (const auto& n : names)
    if ((elf ? n.elf : n.pe) == info.machine && info.machine != 0) return n.name;
  char text[24];
  std::snprintf(text, sizeof text, "machine 0x%x", static_cast<unsigned>(info.machine));
  return text;
}

// Expects a bare file name, as import tables give it: a name with a directory in front matches
// nothing. Case is ignored.
bool isSystemDll(const std::string& name) {
  static const std::set<std::string> system = {
      "kernel32.dll", "user32.dll",  "gdi32.dll",    "advapi32.dll", "msvcrt.dll",
      "ntdll.dll",    "shell32.dll", "ole32.dll",    "oleaut32.dll", "winmm.dll",
      "version.dll",  "shlwapi.dll", "comdlg32.dll", "ws2_32.dll",   "ucrtbase.dll"};
  std::string lower = name;
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Searching backwards from position 0 tests the start of the name only, so this is a prefix
  // check covering the whole api-ms-win- family.
  return system.count(lower) != 0 || lower.rfind("api-ms-win-", 0) == 0;
}

} // namespace tessel::host
