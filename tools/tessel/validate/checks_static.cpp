// What the file shows before any of its code runs: format, exports, the embedded description.
#include "call_watch.h"
#include "pin_value.h"
#include "validator.h"

#include <algorithm>
#include <set>

namespace tessel::validate {

namespace {

// The set gives the names in sorted order, so the same exports always read the same in a message.
std::string joined(const std::set<std::string>& names) {
  std::string out;
  for (const auto& n : names)
    out += (out.empty() ? "" : ", ") + n;
  return out.empty() ? "nothing" : out;
}

// Compares exports as sets, so their order in the file does not matter, but an extra name fails as
// a missing one does.
void exportsCheck(Context& c, Outcome& o) {
  if (!c.target.binary) return o.fail(c.target.unreadable);
  const host::BinaryInfo& b = *c.target.binary;
  std::set<std::string> exports(b.exports.begin(), b.exports.end());
  if (b.format == host::BinaryFormat::Pe) {
    // Word size and machine must agree; a file where only one of them fits counts as neither.
    bool x86 = !b.is64Bit && b.machine == 0x14c, x64 = b.is64Bit && b.machine == 0x8664;
    if (!x86 && !x64) o.fail("neither a 32-bit x86 nor a 64-bit x64 DLL, which hosts load");
#if defined(_WIN64)
    else if (x86)
      o.fail("a 32-bit DLL, for 32-bit hosts: check it with the x86 tessel.exe");
#elif defined(_WIN32)
    else if (x64)
      o.fail("a 64-bit DLL, for 64-bit hosts: check it with the x64 tessel.exe");
#endif
    // Exact equality, not a search for the two names: one helper exported by accident is enough to
    // fail.
    if (exports != std::set<std::string>{"DllMain", "MP_GetFactory"})
      o.fail("exports " + joined(exports) + "; the host expects DllMain and MP_GetFactory only");
    for (const auto& i : b.imports)
      if (!host::isSystemDll(i)) o.fail("imports " + i + ", which is not part of Windows");
  } else if (exports != std::set<std::string>{"MP_GetFactory"}) {
    // Files of other formats need the factory alone, and their imports are not looked at.
    o.fail("exports " + joined(exports) + "; a plug-in exports MP_GetFactory only");
  }
}

void bytesCheck(Context& c, Outcome& o) {
  if (!c.target.descriptionBytes) return o.fail("carries no module description");
  for (const auto& p : host::checkDescriptionBytes(*c.target.descriptionBytes))
    o.fail("description " + p);
}

// Works on the raw bytes, not the parsed description. runChecks drops a parse error silently and
// then has no description, but this check still runs and can tell what is wrong.
void contentCheck(Context& c, Outcome& o) {
  if (!c.target.descriptionBytes) return o.fail("carries no module description");
  for (const auto& p : host::checkDescriptionContent(*c.target.descriptionBytes))
    o.fail(p);
}

void loadCheck(Context& c, Outcome& o) {
  // What the reader refuses the system's loader may map and then fault on (a cut file past its
  // end): it is told as the reader tells it, and not loaded.
  if (!c.target.binary) return o.fail(c.target.unreadable);
  try {
    WatchedCall watched(Call::Load);
    // Stored in the target, which outlives the check, because later checks use it. If loading
    // throws, it stays empty and runChecks passes over every check that needs the library.
    c.target.library = std::make_unique<host::Library>(c.target.file);
  } catch (const std::exception& e) {
    o.fail(e.what());
  }
}

} // namespace

// Check::File applies to every target, so these run even when the file cannot be read or has no
// description.
void addStaticChecks(std::vector<Check>& out) {
  out.push_back({"exports", Check::File, false,
                 "the file's format, and that it exports the entry points only", exportsCheck});
  out.push_back({"description-bytes", Check::File, false,
                 "the embedded description's encoding, declaration and line ends", bytesCheck});
  out.push_back({"description-content", Check::File, false,
                 "the description's elements, attributes, pin numbering, datatypes and defaults",
                 contentCheck});
  // runChecks treats this one apart: the level and the name filters do not leave it out, and after
  // a crash it runs again unreported to bring the library back.
  out.push_back(
      {LOAD_CHECK, Check::File, false, "the library loads and MP_GetFactory answers", loadCheck});
}

} // namespace tessel::validate
