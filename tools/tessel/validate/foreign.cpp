/*
 * Ends a run early, with a UserError, when its files are built for the other platform or are no
 * plug-ins. requireNativeFiles judges by header bytes through kindOf and folds all foreign files
 * into one message; requirePluginFiles goes by isPluginFile first and hands only the files it
 * turns down to inspectBinary.
 */
#include "foreign.h"
#include "core/child_process.h"
#include "core/inputs.h"
#include "core/plugins.h"
#include "options.h"

#include "binary_file.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace tessel::validate {

namespace fs = std::filesystem;

namespace {

// Pe is a file that starts with "MZ" but whose PE header is unreadable or names another machine.
enum class Kind { Other, Elf, Pe32, Pe64, Pe };

// Reads n bytes, at most 4, lowest first whatever the host's byte order: 4c 01 gives 0x14c.
std::uint32_t little(const char* p, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(p[i]);
  return v;
}

// The file's kind from its first bytes and, for a DLL, the machine its PE header names.
Kind kindOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[64] = {};
  // A file that cannot be opened or is shorter than 64 bytes counts as Other, so
  // requireNativeFiles lets it pass.
  if (!in.read(head, sizeof head)) return Kind::Other;
  if (head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return Kind::Elf;
  if (head[0] != 'M' || head[1] != 'Z') return Kind::Other;
  char pe[6] = {};
  in.seekg(little(head + 0x3c, 4));
  // The explicit length keeps the two zero bytes in the comparison.
  if (!in.read(pe, sizeof pe) || std::string(pe, 4) != std::string("PE\0\0", 4)) return Kind::Pe;
  std::uint32_t machine = little(pe + 4, 2);
  return machine == 0x14c ? Kind::Pe32 : machine == 0x8664 ? Kind::Pe64 : Kind::Pe;
}

// Another build's program, named where it would be in this build tree when it is there.
std::string besideThisBuild(const std::string& build, const std::string& program) {
  std::error_code ec;
  // Three steps up from the program, past "bin" and the build's directory, reach the directory
  // that holds the builds.
  fs::path p = cli::selfPath().parent_path().parent_path().parent_path() / build / "bin" / program;
  if (!fs::is_regular_file(p, ec)) return "";
  fs::path shown = fs::proximate(p, ec);
  return " (" + cli::textOf(ec ? p : shown) + ")";
}

} // namespace

void requireNativeFiles(const std::vector<fs::path>& files) {
#if defined(_WIN32)
  auto foreign = [](Kind k) { return k == Kind::Elf; };
#else
  auto foreign = [](Kind k) { return k == Kind::Pe32 || k == Kind::Pe64 || k == Kind::Pe; };
#endif
  const fs::path* first = nullptr;
  Kind kind = Kind::Other;
  std::size_t more = 0;
  for (const auto& f : files) {
    Kind k = kindOf(f);
    if (!foreign(k)) continue;
    if (first) {
      // Later foreign files are only counted; the message takes its kind and advice from the
      // first.
      ++more;
    } else {
      first = &f;
      kind = k;
    }
  }
  if (!first) return;
  std::string who = cli::textOf(first->filename()) +
                    (more ? " and " + std::to_string(more) + " more files are " : " is ");
  std::string it = more ? "them" : "it";
  std::string what = kind == Kind::Elf    ? "a Linux shared object"
                     : kind == Kind::Pe32 ? "a 32-bit Windows DLL"
                     : kind == Kind::Pe64 ? "a 64-bit Windows DLL"
                                          : "a Windows DLL";
  // Makes the plural by dropping the leading "a ": "a 64-bit Windows DLL" becomes "64-bit Windows
  // DLLs".
  if (more) what = what.substr(2) + "s";
  std::string advice =
      kind == Kind::Elf ? "check " + it + " with tessel validate under Linux" +
                              besideThisBuild("native", "tessel")
      : kind == Kind::Pe64
          ? "check " + it + " with the x64 tessel.exe validate under Windows or Wine"
          : "check " + it + " with tessel.exe validate under Windows or Wine" +
                besideThisBuild("win32", "tessel.exe");
  throw cli::UserError(who + what + ": " + advice);
}

void requirePluginFiles(const std::vector<fs::path>& files) {
  for (const auto& f : files) {
    if (cli::isPluginFile(f)) continue;
    try {
      // Called only for the exception it throws on a file it cannot read; the result is dropped.
      host::inspectBinary(cli::textOf(f));
    } catch (const std::exception& e) {
      throw cli::UserError(e.what());
    }
  }
}

} // namespace tessel::validate
