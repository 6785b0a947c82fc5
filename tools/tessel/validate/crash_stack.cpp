#include "crash_stack.h"

#include "binary_file.h"
#include "core/inputs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <map>
#include <memory>

namespace tessel::validate {

namespace fs = std::filesystem;

namespace {

// A C++ name as written in the source; other names as they are. 32-bit Windows gives every
// symbol a leading underscore of its own, and a stdcall function the size of its arguments.
std::string demangled(std::string name) {
  if (name.rfind("__Z", 0) == 0) name.erase(0, 1);
  std::size_t at = name.rfind('@');
  if (name.rfind("_Z", 0) == 0 && at != std::string::npos && at + 1 < name.size() &&
      name.find_first_not_of("0123456789", at + 1) == std::string::npos)
    name.erase(at);
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}

std::string hexOf(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

// The last part of a module's name, of either platform's paths.
std::string fileName(const std::string& module) {
  std::size_t slash = module.find_last_of("/\\");
  return slash == std::string::npos ? module : module.substr(slash + 1);
}

class Symbols {
public:
  explicit Symbols(const std::vector<fs::path>& readable) : readable_(readable) {}

  // Whether the module is the first of the readable files.
  bool isFirst(const std::string& module) {
    std::error_code ec;
    return !module.empty() && !readable_.empty() &&
           fs::equivalent(cli::pathOf(module), readable_[0], ec);
  }

  // The function of a trusted file at `offset`, with its distance; empty otherwise.
  std::string at(const std::string& module, std::uint64_t offset, std::uint64_t& into) {
    const std::vector<host::FunctionSymbol>* table = tableOf(module);
    const host::FunctionSymbol* f = table ? host::functionAt(*table, offset) : nullptr;
    if (!f) return {};
    into = offset - f->address;
    return f->name;
  }

private:
  const std::vector<host::FunctionSymbol>* tableOf(const std::string& module) {
    if (module.empty()) return nullptr;
    auto known = tables_.find(module);
    if (known != tables_.end()) return known->second.get();
    std::unique_ptr<std::vector<host::FunctionSymbol>> table;
    std::error_code ec;
    for (const auto& file : readable_)
      if (fs::equivalent(cli::pathOf(module), file, ec)) {
        try {
          table = std::make_unique<std::vector<host::FunctionSymbol>>(
              host::functionSymbols(cli::textOf(file)));
        } catch (const std::exception&) {
        }
        break;
      }
    return (tables_[module] = std::move(table)).get();
  }

  const std::vector<fs::path>& readable_;
  std::map<std::string, std::unique_ptr<std::vector<host::FunctionSymbol>>> tables_;
};

} // namespace

std::string stackText(const std::vector<CrashFrame>& frames,
                      const std::vector<fs::path>& readable) {
  Symbols symbols(readable);
  // Up to the frame that called the plug-in's outermost one.
  std::size_t shown = frames.size();
  for (std::size_t k = frames.size(); k-- > 0;)
    if (symbols.isFirst(frames[k].module)) {
      shown = std::min(frames.size(), k + 2);
      break;
    }
  std::string out;
  for (std::size_t k = 0; k < shown; ++k) {
    const CrashFrame& f = frames[k];
    std::uint64_t into = f.symbolOffset;
    std::string name = f.symbol;
    // The file's own table knows the functions it does not export.
    std::uint64_t fromTable = 0;
    std::string inTable = symbols.at(f.module, f.offset, fromTable);
    if (!inTable.empty() && (name.empty() || fromTable < into)) {
      name = inTable;
      into = fromTable;
    }
    out += "#" + std::to_string(k) + " " +
           (name.empty() ? hexOf(f.offset) : demangled(name) + " + " + hexOf(into)) +
           (f.module.empty() ? "" : " (" + fileName(f.module) + ")") + "\n";
  }
  if (shown < frames.size())
    out += "and " + std::to_string(frames.size() - shown) + " frames of the validator below\n";
  return out;
}

} // namespace tessel::validate
