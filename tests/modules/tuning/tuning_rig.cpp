/*
 * Runs a tuning loader the way a host does and turns what it sends into values that tests can
 * compare and print. Text is built from lines, written byte for byte into a temporary folder and
 * loaded by name; the messages sent back are folded into a map holding the latest bytes of each
 * pin. The pin snapshots read that map, so they show only what earlier takes or loads have
 * collected. Floats are compared by their bits, and the printers are written to match that.
 */
#include "tuning_rig.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <stdexcept>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace tuning_test {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "tessel-tuning-" + std::to_string(getpid()) + "-" + std::to_string(counter++) +
                     "-" + (info ? info->name() : "suite");
  // A parameterised test has a name such as "Load/TwelveTet"; the slash would otherwise make a
  // nested folder.
  for (char& c : name)
    if (c == '/') c = '_';
  path_ = fs::temp_directory_path() / name;
  // Process numbers recur, so a folder left by a run that died may bear the same name; its files
  // must not mix with the new ones.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path TempDir::write(const fs::path& name, const std::string& bytes) const {
  fs::path p = path_ / name;
  // Binary mode keeps "\n" and "\r\n" as the test wrote them, also on Windows. The stream closes
  // on return, so the file is complete before a loader opens it.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
  return p;
}

std::string lines(const std::vector<std::string>& text) {
  std::string out;
  for (const auto& l : text)
    out += l + "\n";
  return out;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text. Turning "\n" into "\r\n" would otherwise find the
  // same line feed forever. An empty search string must not be passed.
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

std::string withoutFinalLineFeed(std::string s) {
  // Drops the last character whatever it is; the text must not be empty.
  s.pop_back();
  return s;
}

// Members are built in the order of their declaration, so the host and the library exist before
// the instance that uses them, and outlive it.
Loader::Loader(Kind k)
    : kind(k),
      activatePin(k == Kind::Map ? std::int32_t(kbm::ACTIVATE) : std::int32_t(scl::ACTIVATE)),
      lib(tessel::test::plugin(k == Kind::Map ? "kbm_load" : "scala_load")),
      gui(lib, k == Kind::Map ? u"QEL Kbm Load" : u"QEL Scala Load", host) {}

std::vector<Sent> Loader::take() {
  std::vector<Sent> s = host.take();
  for (const auto& x : s)
    held_[x.pinId] = x.bytes;
  return s;
}

std::vector<Sent> Loader::loadName(const std::u16string& name) {
  // Moves messages still waiting into the held values, so that the result has only what this load
  // sent.
  take();
  // Pin 0 takes the file name in both loaders' layouts; it has to be set before the activation
  // that reads it.
  EXPECT_EQ(mp::MP_RESULT_OK, gui.setValue(0, name));
  EXPECT_EQ(mp::MP_RESULT_OK, gui.setValue(activatePin, true));
  EXPECT_EQ(mp::MP_RESULT_OK, gui.update(activatePin));
  return take();
}

std::vector<Sent> Loader::load(const fs::path& file) { return loadName(file.u16string()); }

std::int32_t Loader::intPin(std::int32_t pin) const {
  auto it = held_.find(pin);
  std::int32_t v = 0;
  // A pin that never sent, or whose last value is not four bytes long, reads as 0.
  if (it != held_.end() && it->second.size() == 4) std::memcpy(&v, it->second.data(), 4);
  return v;
}

float Loader::floatPin(std::int32_t pin) const {
  auto it = held_.find(pin);
  float v = 0.0f;
  if (it != held_.end() && it->second.size() == 4) std::memcpy(&v, it->second.data(), 4);
  return v;
}

bool Loader::boolPin(std::int32_t pin) const {
  auto it = held_.find(pin);
  return it != held_.end() && !it->second.empty() && it->second[0] != 0;
}

MapPins MapPins::of(const Loader& l) {
  MapPins m;
  m.size = l.intPin(kbm::SIZE);
  m.start = l.intPin(kbm::START);
  m.reference = l.intPin(kbm::REFERENCE);
  m.frequency = l.floatPin(kbm::FREQUENCY);
  m.lastDegree = l.intPin(kbm::LAST_DEGREE);
  m.lastOn = l.boolPin(kbm::LAST_ON);
  for (int i = 0; i < 36; ++i) {
    // Degrees fill pins 8 to 43, right below LAST_ON at 44; the on/off pins run from 45 to 80.
    m.degrees[i] = l.intPin(kbm::ZEROTH_DEGREE + i);
    m.on[i] = l.boolPin(kbm::ZEROTH_ON + i);
  }
  return m;
}

MapPins& MapPins::entries(const std::vector<std::int32_t>& list) {
  degrees.fill(0);
  on.fill(false);
  // A list of 0, -1, 2 gives degrees 0, 0, 2 with on, off, on. Items past the 36th are ignored.
  for (std::size_t i = 0; i < list.size() && i < 36; ++i) {
    degrees[i] = list[i] < 0 ? 0 : list[i];
    on[i] = list[i] >= 0;
  }
  return *this;
}

bool MapPins::operator==(const MapPins& o) const {
  return size == o.size && start == o.start && reference == o.reference &&
         std::memcmp(&frequency, &o.frequency, 4) == 0 && lastDegree == o.lastDegree &&
         lastOn == o.lastOn && degrees == o.degrees && on == o.on;
}

std::ostream& operator<<(std::ostream& os, const MapPins& m) {
  os << "size " << m.size << ", start " << m.start << ", reference " << m.reference << " at "
     << std::setprecision(9) << m.frequency << " Hz, last " << m.lastDegree
     << (m.lastOn ? "" : " (off)") << ", entries";
  // Trailing entries that are both 0 and off are left out; a mapped degree 0 stays, since it
  // differs from an unmapped one.
  int end = 36;
  while (end > 0 && m.degrees[end - 1] == 0 && !m.on[end - 1])
    --end;
  for (int i = 0; i < end; ++i)
    os << ' ' << (m.on[i] ? std::to_string(m.degrees[i]) : "x" + std::to_string(m.degrees[i]));
  return os;
}

ScalePins ScalePins::of(const Loader& l) {
  ScalePins s;
  s.count = l.intPin(scl::COUNT);
  s.last = l.floatPin(scl::LAST);
  for (int i = 0; i < 35; ++i)
    s.intervals[i] = l.floatPin(scl::FIRST + i);
  return s;
}

ScalePins& ScalePins::with(const std::vector<float>& list) {
  intervals.fill(0.0f);
  for (std::size_t i = 0; i < list.size() && i < 35; ++i)
    intervals[i] = list[i];
  return *this;
}

bool ScalePins::operator==(const ScalePins& o) const {
  return count == o.count && std::memcmp(&last, &o.last, 4) == 0 &&
         std::memcmp(intervals.data(), o.intervals.data(), sizeof intervals) == 0;
}

std::ostream& operator<<(std::ostream& os, const ScalePins& s) {
  os << "count " << s.count << ", last " << std::setprecision(9) << s.last << ", intervals";
  int end = 35;
  // A trailing -0 is kept, because equality tells it from 0 and a failure message would otherwise
  // hide the difference.
  while (end > 0 && s.intervals[end - 1] == 0.0f && !std::signbit(s.intervals[end - 1]))
    --end;
  for (int i = 0; i < end; ++i)
    os << ' ' << s.intervals[i];
  return os;
}

// Rounds to float once, at the end: 1.5 gives about 701.955 and 2 gives 1200.
float centsOf(long double ratio) { return static_cast<float>(1200.0L * std::log2(ratio)); }

fs::path corpusDir() {
  std::string dir = TUNING_CORPUS_DIR;
#if defined(_WIN32)
  // Wine shows the Unix root as drive Z:.
  if (!dir.empty() && dir[0] == '/') dir = "Z:" + dir;
#endif
  return fs::path(dir).lexically_normal();
}

} // namespace tuning_test
