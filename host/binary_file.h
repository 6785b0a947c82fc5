#pragma once

// Inspects a plug-in file (ELF shared object or PE DLL) without loading it, so the host can
// check architecture, entry points and the embedded module description before running any of
// the plug-in's code. Plug-in files are untrusted: every read is bounds-checked and malformed
// input is reported with std::runtime_error.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel::host {

enum class BinaryFormat { Elf, Pe };

struct BinaryInfo {
  BinaryFormat format = BinaryFormat::Elf;
  bool is64Bit = false;      // ELFCLASS64 / PE32+
  std::uint16_t machine = 0; // e_machine or IMAGE_FILE_HEADER.Machine
  // ELF: defined global/weak FUNC/OBJECT symbols of .dynsym with default or protected
  // visibility, in table order without duplicates. PE: names in the export directory.
  std::vector<std::string> exports;
  // ELF: DT_NEEDED entries. PE: DLL names of the import directory.
  std::vector<std::string> imports;
  // Raw bytes of the embedded module description: the ".gmpxml" section of an ELF file, or the
  // PE resource of type "GMPXML", id 1, language 5129. Absent when the file has none.
  std::optional<std::string> description;
};

// `path` is UTF-8. Throws std::runtime_error (message starts with the path) when the file
// cannot be read, is larger than 256 MiB, or is not a well-formed little-endian ELF or PE file.
BinaryInfo inspectBinary(const std::string& path);

// Same as inspectBinary() for a file already in memory.
BinaryInfo inspectBinaryBytes(const std::string& bytes);

// The file's kind as installers and file(1) name it: "ELF", "PE32" or "PE32+".
std::string formatName(const BinaryInfo& info);
// The processor its code is for: "i386", "x86-64", "ARM", "AArch64" (ELF) or "ARM64" (PE);
// "machine 0x1c2" for one not named here.
std::string machineName(const BinaryInfo& info);

// A function of a file's symbol table, at its address in the loaded image counted from the image's
// base: ELF's virtual address, PE's relative virtual address.
struct FunctionSymbol {
  std::uint64_t address = 0;
  std::uint64_t size = 0; // 0 when the table does not say (COFF): up to the next function
  std::string name;       // as the table has it, mangled
};

// The functions the file's symbol table names (ELF: .symtab, else .dynsym; PE: the COFF symbol
// table), by address; empty when it has none. Throws like inspectBinary.
std::vector<FunctionSymbol> functionSymbols(const std::string& path);
// Same as functionSymbols() for a file already in memory.
std::vector<FunctionSymbol> functionSymbolsOfBytes(const std::string& bytes);
// The function of `table` (as functionSymbols gives it) that holds `address`, or null.
const FunctionSymbol* functionAt(const std::vector<FunctionSymbol>& table, std::uint64_t address);

// True for a DLL that every user's Windows has, in any letter case: a deliverable may import
// these and nothing else, since anything else would have to be shipped beside it.
bool isSystemDll(const std::string& name);

} // namespace tessel::host
