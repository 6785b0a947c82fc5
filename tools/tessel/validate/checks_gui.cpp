// A GUI-side instance driven as the host's user interface drives it: values and updates on
// every pin, sizes the host never sends, and for the loaders real tuning files and garbage.
#include "call_watch.h"
#include "core/child_process.h"
#include "core/inputs.h"
#include "fnv1a.h"
#include "options.h"
#include "pin_value.h"
#include "validator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>

namespace tessel::validate {

namespace {

namespace fs = std::filesystem;

// The host's GUI services, checking every value the module sends against its description.
class CheckingGuiHost : public host::GuiHost {
public:
  // The description is held by reference, not copied, so it has to outlive this host.
  explicit CheckingGuiHost(const host::Description& d) : d_(d) {}

  // Checks never stop the module: every call is recorded and answered MP_RESULT_OK, and what is
  // wrong goes to problem(). The caller reads the findings afterwards through finish().
  std::int32_t MP_STDCALL sendPinValue(std::int32_t pinId, std::int32_t size, const void* data,
                                       std::int32_t index) override {
    ++sent;
    const host::PinInfo* pin = nullptr;
    // A null pin after this loop means an unknown id. The size test then does not run, as there is
    // no datatype to measure against.
    for (const auto& p : d_.pins)
      if (p.id == pinId) pin = &p;
    std::string where = "pin " + std::to_string(pinId);
    if (!pin)
      problem("sent a value for pin " + std::to_string(pinId) +
              ", which the description does not have");
    else if (pin->datatype == host::Datatype::String ? (size < 0 || size % 2 != 0)
                                                     : size != host::valueSize(*pin))
      problem("sent " + std::to_string(size) + " bytes for " + where + " \"" + pin->name + "\" (" +
              host::datatypeText(*pin) + ")");
    if (index != 0) problem("sent a value for " + where + " with index " + std::to_string(index));
    if (size > 0 && !data)
      problem("sent " + std::to_string(size) + " bytes from a null pointer for " + where);
    // A null pointer or a size of 0 or less leaves this empty, so a bad call is still digested and
    // recorded without reading its data.
    std::vector<std::uint8_t> bytes;
    if (data && size > 0)
      bytes.assign(static_cast<const std::uint8_t*>(data),
                   static_cast<const std::uint8_t*>(data) + size);
    // The digest takes the bytes, then the pin id, and runs on over the instance's whole life. Two
    // hosts agree only if they got the same values for the same pins in the same order.
    digest.bytes(bytes.data(), bytes.size());
    digest.word(static_cast<std::uint32_t>(pinId));
    if (pin) last[pinId] = bytes;
    // The bytes are moved away here, so this stays the last use of them.
    recent.push_back({pinId, std::move(bytes)});
    return mp::MP_RESULT_OK;
  }

  // Keeps the first problem only; later ones are often consequences of it.
  void problem(const std::string& p) {
    if (first.empty()) first = p;
  }

  std::string first;
  long sent = 0;
  host::Fnv1a64 digest;
  std::map<std::int32_t, std::vector<std::uint8_t>> last;
  // Values sent since the last clear(). The checks empty it themselves, or it grows with every
  // send.
  std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> recent;

private:
  const host::Description& d_;
};

// A GUI-side instance whose every call is watched for a hang: the loaders read files in them.
class WatchedGui {
public:
  WatchedGui(const host::Library& lib, const std::u16string& id, host::GuiHost& h) {
    // The watch lasts until the end of the scope, so it covers the whole construction. The other
    // methods use the same pattern, one watch to a call.
    WatchedCall watched(Call::MakeInstance);
    gui_ = std::make_unique<host::GuiInstance>(lib, id, h);
  }
  ~WatchedGui() {
    WatchedCall watched(Call::Release);
    // Reset here, not left to the member's own destructor: that runs after this body, when the
    // watch has already ended, and a hang in the release would go untold.
    gui_.reset();
  }
  WatchedGui(const WatchedGui&) = delete;
  WatchedGui& operator=(const WatchedGui&) = delete;
  std::int32_t setRaw(std::int32_t pinId, const void* data, std::int32_t size) {
    WatchedCall watched(Call::GuiValue, pinId);
    return gui_->setRaw(pinId, data, size);
  }
  std::int32_t update(std::int32_t pinId) {
    WatchedCall watched(Call::GuiUpdate, pinId);
    return gui_->update(pinId);
  }
  // Calls made through this pointer bypass the watch, so the caller puts its own WatchedCall
  // around them, as rulesCheck does.
  mp::IMpUserInterface* ui() const { return gui_->ui(); }

private:
  std::unique_ptr<host::GuiInstance> gui_;
};

struct GuiRig {
  GuiRig(const Context& c) : host(c.d()), gui(c.lib(), host::toUtf16(c.d().id), host) {}
  // Must stay declared before gui: members are destroyed in reverse, so the host is still there
  // for whatever the instance sends while it is being released.
  CheckingGuiHost host;
  WatchedGui gui;
};

// Turns the host's first recorded problem into a failure of the check. Values sent after this call
// are no longer judged.
bool finish(const GuiRig& rig, Outcome& o) {
  if (!rig.host.first.empty()) o.fail(rig.host.first);
  return rig.host.first.empty();
}

std::int32_t setValue(WatchedGui& g, const host::PinInfo& p, const host::PinValue& v) {
  std::vector<std::uint8_t> b = v.bytes();
  // An empty value goes out as a null pointer with size 0.
  return g.setRaw(p.id, b.empty() ? nullptr : b.data(), static_cast<std::int32_t>(b.size()));
}

// Fills every member whatever the pin's datatype, so the caller need not tell pins apart. About 15
// in 100 values are edge cases, the rest are ordinary ones.
host::PinValue randomValue(const host::PinInfo& p, Rng& rng) {
  host::PinValue v = host::defaultValue(p);
  if (rng.chance(0.15)) {
    // NaN, the infinities, a denormal, values near the float limits and negative zero: what
    // arithmetic or a range clamp in the module is likeliest to mishandle.
    static const float edges[] = {NAN, INFINITY, -INFINITY, 1e-40f, 3e38f, -3e38f, -0.0f};
    static const std::int32_t ints[] = {INT_MIN, INT_MAX, -1, 0, 1000000};
    v.f = rng.pick(edges);
    v.i = rng.pick(ints);
    v.b = rng.chance(0.5);
    // One character repeated up to 3000 times, which is 6000 bytes. The character is never 0 but
    // may be half of a surrogate pair, so the text need not be valid UTF-16.
    v.s.assign(static_cast<std::size_t>(rng.between(0, 3000)),
               static_cast<char16_t>(rng.between(1, 0xFFFF)));
    return v;
  }
  v.f = rng.uniform(-100.0f, 100.0f);
  v.i = rng.between(-50, 200);
  v.b = rng.chance(0.5);
  static const char16_t* texts[] = {u"", u"x", u"no such file.scl", u"C:\\no\\such\\file.kbm"};
  v.s = rng.pick(texts);
  return v;
}

void guiPinsBoundCheck(Context& c, Outcome& o) {
  GuiRig rig(c);
  for (const auto& p : c.d().pins) {
    if (setValue(rig.gui, p, host::defaultValue(p)) != mp::MP_RESULT_OK)
      o.fail("receivePinValue refuses pin " + std::to_string(p.id) + " \"" + p.name +
             "\": the module binds no pin under this id");
    if (rig.gui.update(p.id) != mp::MP_RESULT_OK)
      o.fail("receivePinUpdate refuses pin " + std::to_string(p.id) + " \"" + p.name + "\"");
  }
  std::int32_t n = static_cast<std::int32_t>(c.d().pins.size());
  // With pins numbered from 0, n is the first id past the end: for 5 pins this tries 5, 6, -1 and
  // 1000. An answer to one of them is a warning, not a failure.
  for (std::int32_t id : {n, n + 1, -1, 1000}) {
    std::int32_t zero = 0;
    if (rig.gui.setRaw(id, &zero, 4) == mp::MP_RESULT_OK)
      o.warn("answers pin " + std::to_string(id) + ", which the description does not have");
  }
  finish(rig, o);
}

void valuesCheck(Context& c, Outcome& o) {
  GuiRig rig(c);
  const auto& pins = c.d().pins;
  if (pins.empty()) return o.skip("no pins");
  for (int step = 0, n = c.scaled(200); step < n; ++step) {
    const host::PinInfo& p = pins[c.rng.below(static_cast<std::uint32_t>(pins.size()))];
    // 0 sends a value without an update, 1 an update without a value, 2 both, so the module cannot
    // count on the two coming in pairs.
    int what = c.rng.between(0, 2);
    if (what != 1) setValue(rig.gui, p, randomValue(p, c.rng));
    if (what != 0) rig.gui.update(p.id);
    // Only the host's own checks matter here, so the sent values are dropped at each step to keep
    // memory flat.
    rig.host.recent.clear();
    if (!rig.host.first.empty()) break;
  }
  finish(rig, o);
}

// Return codes are ignored on purpose: refusing and accepting are both allowed. What fails the
// check is a bad value sent to the host in response; the watch covers hangs.
void rulesCheck(Context& c, Outcome& o) {
  GuiRig rig(c);
  // Longer than the largest size claimed below, 15, so a module that believes the size still reads
  // inside the array.
  std::uint8_t data[16];
  for (auto& b : data)
    b = static_cast<std::uint8_t>(c.rng.below(256));
  for (const auto& p : c.d().pins) {
    // 4 is left out, being the ordinary size of a float or an integer.
    for (std::int32_t size : {0, 1, 2, 3, 5, 7, 8, 15, -1, -100}) {
      rig.gui.setRaw(p.id, data, size);
      rig.gui.update(p.id);
    }
    rig.gui.setRaw(p.id, nullptr, 0);
    rig.gui.setRaw(p.id, nullptr, 4);
    rig.gui.update(p.id);
    {
      // Called on the interface itself, because setRaw has no parameter for the odd second
      // argument. That bypasses WatchedGui, hence the watch here.
      WatchedCall watched(Call::GuiValue, p.id);
      rig.gui.ui()->receivePinValue(p.id, INT_MIN, 4, data);
    }
    {
      WatchedCall watched(Call::GuiUpdate, p.id);
      rig.gui.ui()->receivePinUpdate(p.id, 12345);
    }
  }
  for (std::int32_t id : {-1, INT_MIN, INT_MAX, 100000}) {
    rig.gui.setRaw(id, data, 4);
    rig.gui.update(id);
  }
  rig.host.recent.clear();
  finish(rig, o);
}

// Writes the hostile files into dir, creating it, and returns their paths followed by three that
// are no readable file. The caller removes the folder.
std::vector<fs::path> garbage(const fs::path& dir, Rng& rng) {
  fs::create_directories(dir);
  std::vector<std::pair<std::string, std::string>> files;
  std::string random(4096, '\0');
  for (auto& ch : random)
    ch = static_cast<char>(rng.below(256));
  // One mebibyte of digits without a line end, against fixed line buffers and slow number parsing.
  std::string longLine(1 << 20, '7');
  std::string manyLines;
  for (int i = 0; i < 100000; ++i)
    manyLines += std::to_string(i % 97) + "\n";
  files.push_back({"empty.scl", ""});
  files.push_back({"random.scl", random});
  files.push_back({"zeros.kbm", std::string(4096, '\0')});
  files.push_back({"long-line.scl", longLine});
  files.push_back({"many-lines.kbm", manyLines});
  files.push_back({"carriage-returns.scl", "! x\r12\r100.0\r200.0\r"});
  files.push_back(
      {"numbers.scl", "d\n99999999999999999999\n1/0\n0/0\n-1/-1\n.\n-.\n/\n1e400\n-0.0\n"});
  // Includes the neighbours of the 32-bit limits: -2147483649 is one below the smallest integer
  // and 2147483648 one above the largest.
  files.push_back({"numbers.kbm", "99999999999999999999\n-5\n\n\n-2147483649\n2147483648\n1e39\n"
                                  "-1e39\nnan\nx\nX\n50\n-3\n"});
  files.push_back({"comments.kbm", std::string(5000, '!') + "\n!\n!!\n"});
  std::vector<fs::path> out;
  for (const auto& [name, text] : files) {
    // Binary mode keeps the carriage returns and line feeds as written; the temporary stream
    // closes the file at the end of the statement, before a loader opens it.
    std::ofstream(dir / name, std::ios::binary) << text;
    out.push_back(dir / name);
  }
  out.push_back(dir);                 // a folder
  out.push_back(dir / "missing.scl"); // nothing there
  out.push_back(fs::path());          // an empty name
  return out;
}

void filesCheck(Context& c, Outcome& o) {
  const host::PinInfo* file = host::fileNamePin(c.d());
  if (!file) return o.skip("reads no files");
  auto trig = host::triggerPins(c.d());
  if (trig.empty()) return o.skip("has no bool pin to start a load");

  std::vector<fs::path> corpus;
  try {
    corpus = corpusFiles(c.corpus);
  } catch (const cli::UserError& e) {
    // Checked before the run; a corpus that broke since is still no fault of the plug-in.
    return o.skip(e.what());
  }
  std::error_code ec;
  std::size_t want = c.strictness >= 10 ? corpus.size() : static_cast<std::size_t>(c.scaled(40));
  std::vector<fs::path> chosen;
  // Also catches an empty corpus, so below() is never asked for a number under 0 files. Otherwise
  // files are drawn with replacement, and one may come up twice.
  if (want >= corpus.size())
    chosen = corpus;
  else
    for (std::size_t i = 0; i < want; ++i)
      chosen.push_back(corpus[c.rng.below(static_cast<std::uint32_t>(corpus.size()))]);
  fs::path dir = cli::temporaryFile("tessel-garbage");
  // Adds 12 paths, nine files and three that are not, after the corpus files: 40 chosen files make
  // 52.
  for (const auto& g : garbage(dir, c.rng))
    chosen.push_back(g);

  GuiRig rig(c);
  for (const auto& path : chosen) {
    host::PinValue name = host::defaultValue(*file);
    name.s = host::toUtf16(cli::textOf(path));
    setValue(rig.gui, *file, name);
    rig.gui.update(file->id);
    // Starts a load by setting each bool pin to true and updating it. The list is cleared first,
    // so after two calls it holds only what the second load sent.
    auto load = [&] {
      rig.host.recent.clear();
      for (const auto* t : trig) {
        host::PinValue on = host::defaultValue(*t);
        on.b = true;
        setValue(rig.gui, *t, on);
        rig.gui.update(t->id);
      }
    };
    load();
    load();
    // The same file again gives the same values, so write-if-changed sends nothing; only a
    // float NaN, which equals nothing, may go out again.
    for (const auto& [pinId, bytes] : rig.host.recent) {
      bool nan = false;
      if (bytes.size() == 4) {
        float f;
        std::memcpy(&f, bytes.data(), 4);
        nan = std::isnan(f);
      }
      // The file name pin may be sent back each time without counting as a changed result.
      bool mirrored = pinId == file->id;
      if (!nan && !mirrored) {
        o.fail("loading " + cli::textOf(path.filename()) + " a second time sends pin " +
               std::to_string(pinId) + " again: the load does not give the same values");
        break;
      }
    }
    // Breaks instead of returning, so the folder below is still removed and the host's problem
    // still reported.
    if (!rig.host.first.empty() || o.failed()) break;
  }
  fs::remove_all(dir, ec);
  finish(rig, o);
  // Garbage alone leaves out the loader's real work: that is no pass, and a failure outranks it.
  const std::string hint = "; give --corpus DIR, a folder of .scl and .kbm files";
  if (corpus.empty())
    o.skip(c.corpus.empty()
               ? "no tuning corpus given: garbage files only" + hint
               : "no tuning files in " + cli::textOf(c.corpus) + ": garbage files only" + hint);
  else
    o.note(std::to_string(chosen.size()) + " files loaded twice each");
}

void guiDeterminismCheck(Context& c, Outcome& o) {
  GuiRig a(c), b(c);
  const auto& pins = c.d().pins;
  if (pins.empty()) return o.skip("no pins");
  for (int step = 0, n = c.scaled(100); step < n; ++step) {
    const host::PinInfo& p = pins[c.rng.below(static_cast<std::uint32_t>(pins.size()))];
    // Drawn once and given to both instances; a draw for each would make them differ by design.
    host::PinValue v = randomValue(p, c.rng);
    for (GuiRig* r : {&a, &b}) {
      setValue(r->gui, p, v);
      r->gui.update(p.id);
      r->host.recent.clear();
    }
    // The digests cover everything sent so far, so the first mismatch marks the step where the two
    // parted.
    if (a.host.digest.value() != b.host.digest.value())
      return o.fail(
          "two instances given the same values and updates send different values from step " +
          std::to_string(step + 1) + " on");
  }
  finish(a, o);
}

} // namespace

// GuiSide makes runChecks pass these over for a target without a GUI side, and when the library
// did not load.
void addGuiChecks(std::vector<Check>& out) {
  out.push_back({"pins-bound", Check::GuiSide, false,
                 "every described pin answers values and updates", guiPinsBoundCheck});
  out.push_back(
      {"gui-values", Check::GuiSide, false, "random values and updates on every pin", valuesCheck});
  out.push_back({"gui-files", Check::GuiSide, false,
                 "a loader on real tuning files and on garbage, twice each", filesCheck, 3});
  out.push_back({"gui-rule-breaking", Check::GuiSide, false,
                 "values of sizes the host never sends, and unknown pins", rulesCheck, 5});
  out.push_back({"determinism", Check::GuiSide, false,
                 "two instances given the same values send the same", guiDeterminismCheck, 3});
}

} // namespace tessel::validate
