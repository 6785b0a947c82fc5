/*
 * Finds the build's products relative to the running test program, and drives audio modules
 * through rigs that own the host, the library, the instance and its sample buffers. Recorded host
 * messages are sorted into kinds, from which the probe's trace records can be picked out. The
 * guarded rig marks all samples outside the current block with one bit pattern before the module
 * runs, and a later scan looks for places where the pattern has gone.
 */
#include "test_support.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tessel::test {

const char* libraryExtension() {
#if defined(_WIN32)
  return ".dll";
#else
  return ".so";
#endif
}

std::filesystem::path fixture(const std::string& name) {
  // The program is expected in a folder directly below the build folder, beside "fixtures" and
  // "plugins".
  return host::executableDir().parent_path() / "fixtures" / (name + libraryExtension());
}

std::filesystem::path plugin(const std::string& name) {
  return host::executableDir().parent_path() / "plugins" / (name + libraryExtension());
}

std::vector<std::filesystem::path> builtPlugins() {
  std::vector<std::filesystem::path> out;
  auto dir = host::executableDir().parent_path() / "plugins";
  if (std::filesystem::is_directory(dir))
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == libraryExtension()) out.push_back(e.path());
  // Directory iteration has no fixed order; sorting makes it the same on every run. A missing
  // folder gives an empty list.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Deliverable> manifest() {
  std::vector<Deliverable> out;
  std::ifstream in(host::executableDir().parent_path() / "deliverables.tsv");
  std::string line;
  std::getline(in, line); // the header
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');)
      f.push_back(field);
    // Rows without exactly four fields are skipped. An empty last field is not counted by getline,
    // so a row ending in a tab after three fields is dropped too.
    if (f.size() == 4) out.push_back({f[0], f[1], f[2], f[3] == "yes"});
  }
  return out;
}

std::filesystem::path tuningCorpus() {
  std::string dir = TESSEL_TUNING_CORPUS;
#if defined(_WIN32)
  // Wine shows the Unix root as drive Z:.
  if (!dir.empty() && dir[0] == '/') dir = "Z:" + dir;
#endif
  return std::filesystem::path(dir).lexically_normal();
}

std::vector<Seen> decode(const std::vector<host::HostMessage>& messages) {
  std::vector<Seen> out;
  for (const auto& m : messages) {
    Seen s;
    s.block = m.block;
    s.position = m.position;
    s.pinId = m.pinId;
    s.message = m;
    if (m.kind == host::HostMessage::Sleep) {
      s.kind = Seen::Sleep;
    } else if (m.kind == host::HostMessage::Streaming) {
      // Sleep and streaming are settled before the pin is looked at. A message on the trace pin
      // whose size is not that of a record counts as a plain value, so the copy below always has
      // enough bytes.
      s.kind = Seen::Streaming;
    } else if (m.pinId == probe::PIN_TRACE && m.bytes.size() == sizeof(probe::TraceRecord)) {
      s.kind = Seen::Trace;
      std::memcpy(&s.trace, m.bytes.data(), sizeof s.trace);
    } else {
      s.kind = Seen::Value;
    }
    out.push_back(s);
  }
  return out;
}

std::vector<probe::TraceRecord> traces(const std::vector<host::HostMessage>& messages,
                                       std::int32_t kind) {
  std::vector<probe::TraceRecord> out;
  // Kind 0 lets every trace record through.
  for (const auto& s : decode(messages))
    if (s.kind == Seen::Trace && (kind == 0 || s.trace.kind == kind)) out.push_back(s.trace);
  return out;
}

ProbeRig::ProbeRig(const std::string& fixtureName, int bufferSize)
    : lib(fixture(fixtureName)), probe(lib, u"QEL Test Probe", host),
      in(static_cast<std::size_t>(bufferSize), 0.0f), in2(in), out(in) {
  // The vectors are built after the probe, so they can be attached only here. The probe is given
  // raw pointers once; resizing a vector later would leave them dangling.
  probe.attach(probe::PIN_IN, in.data());
  probe.attach(probe::PIN_IN2, in2.data());
  probe.attach(probe::PIN_OUT, out.data());
}

void ProbeRig::command(std::int32_t cmd, int count, std::int32_t time) {
  host::EventList ev;
  ev.value(time, probe::PIN_COMMAND, cmd);
  probe.process(count, ev);
}

namespace {
// A NaN no arithmetic produces, so a guard sample reads back exactly or was overwritten.
const std::uint32_t guardBits = 0x7FA1B2C3u;
// Copies the bits, since converting the integer would give an ordinary number near 2.14e9.
float guardValue() {
  float f;
  std::memcpy(&f, &guardBits, 4);
  return f;
}
} // namespace

ModuleRig::ModuleRig(const std::string& deliverable, const std::u16string& id,
                     const std::vector<std::int32_t>& audioPins, int maxBlock)
    : lib(plugin(deliverable)), module(lib, id, host), maxBlock_(maxBlock) {
  for (auto pin : audioPins) {
    // With 4096 samples the buffer has 4224 floats: guards at 0 to 63 and 4160 to 4223, and zeroed
    // samples between them.
    buffers_.push_back({pin, std::vector<float>(std::size_t(maxBlock + 2 * guard), guardValue())});
    std::fill(buffers_.back().data.begin() + guard, buffers_.back().data.end() - guard, 0.0f);
  }
  for (auto& b : buffers_)
    module.attach(b.pin, b.data.data() + guard);
}

float* ModuleRig::buffer(std::int32_t pin) {
  for (auto& b : buffers_)
    if (b.pin == pin) return b.data.data() + guard;
  ADD_FAILURE() << "no buffer for pin " << pin;
  return nullptr;
}

// Writes the full block length, whatever the last count was.
void ModuleRig::fill(std::int32_t pin, float v) { std::fill_n(buffer(pin), maxBlock_, v); }

void ModuleRig::process(int count, const host::EventList* events) {
  EXPECT_LE(count, maxBlock_);
  // Everything past this block's samples is guard too, so a write one past the span shows.
  lastCount_ = std::max(0, std::min(count, maxBlock_));
  // Resets the rear guard as well, which wipes the traces of an earlier overrun, so check the
  // guards after each block. The front guard is not rewritten and keeps any damage.
  for (auto& b : buffers_)
    std::fill(b.data.begin() + guard + lastCount_, b.data.end(), guardValue());
  module.process(count, events);
}

// Needs a block processed first: until then the zeroed samples count as guard and the answer is
// false.
bool ModuleRig::guardsIntact() const {
  for (const auto& b : buffers_) {
    for (std::size_t i = 0; i < b.data.size(); ++i) {
      // Jumps over the block's own samples: after 100 samples it checks 0 to 63, then goes on at
      // 164.
      if (i == std::size_t(guard)) i += std::size_t(lastCount_);
      if (i >= b.data.size()) break;
      std::uint32_t x;
      // Compares bits, because a NaN is unequal even to itself as a float.
      std::memcpy(&x, &b.data[i], 4);
      if (x != guardBits) return false;
    }
  }
  return true;
}

} // namespace tessel::test
