// Shared by the tuning loaders' tests: fixture files in a temporary folder, and a loader instance
// driven as the host drives it, with its output pins as the host sees them.
#pragma once

#include "test_support.h"

#include <array>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace tuning_test {

namespace fs = std::filesystem;
using tessel::host::GuiHost;
using Sent = GuiHost::Sent;

// A folder of its own under the system's temporary folder, removed with the object.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  // Writes the bytes to a file of that name in the folder; its path.
  fs::path write(const fs::path& name, const std::string& bytes) const;

private:
  fs::path path_;
};

// The text of the lines, each ended by a line feed.
std::string lines(const std::vector<std::string>& text);
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b);
std::string replaceAll(std::string s, const std::string& from, const std::string& to);
std::string withoutFinalLineFeed(std::string s);

enum class Kind { Map, Scale };
inline void PrintTo(Kind k, std::ostream* os) {
  *os << (k == Kind::Map ? "kbm_load" : "scala_load");
}

// An instance of one of the two loaders, made through the factory of the built plug-in.
class Loader {
public:
  explicit Loader(Kind kind);
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // As the host does it: stores the name on "PM Filename", then updates "Activate" to true.
  // What the load sent.
  std::vector<Sent> load(const fs::path& file);
  std::vector<Sent> loadName(const std::u16string& name);
  // Everything sent since the last call, taken into the pins' view.
  std::vector<Sent> take();

  // What the host holds for an output: the last value sent, else the pin's initial zero.
  std::int32_t intPin(std::int32_t pin) const;
  float floatPin(std::int32_t pin) const;
  bool boolPin(std::int32_t pin) const;

  const Kind kind;
  const std::int32_t activatePin;
  GuiHost host;
  tessel::host::Library lib;
  tessel::host::GuiInstance gui;

private:
  std::map<std::int32_t, std::vector<std::uint8_t>> held_;
};

// The keyboard-map loader's outputs.
struct MapPins {
  static constexpr Kind kind = Kind::Map;
  std::int32_t size = 0, start = 0, reference = 0;
  float frequency = 0.0f;
  std::int32_t lastDegree = 0;
  bool lastOn = false;
  // Entries 0 to 35 as degree and on/off: "Zeroth" and "1st" to "35th".
  std::array<std::int32_t, 36> degrees{};
  std::array<bool, 36> on{};

  static MapPins of(const Loader& loader);
  // Mapped entries from 0 on, the rest 0 and off; a negative degree stands for unmapped.
  MapPins& entries(const std::vector<std::int32_t>& list);
  bool operator==(const MapPins& o) const;
};
std::ostream& operator<<(std::ostream& os, const MapPins& m);

// The scale loader's outputs.
struct ScalePins {
  static constexpr Kind kind = Kind::Scale;
  std::int32_t count = 0;
  float last = 0.0f;
  std::array<float, 35> intervals{}; // "1st Interval" to "35th Interval"

  static ScalePins of(const Loader& loader);
  ScalePins& with(const std::vector<float>& list);
  // Bit for bit (so 0 and -0 differ, a NaN equals itself).
  bool operator==(const ScalePins& o) const;
};
std::ostream& operator<<(std::ostream& os, const ScalePins& s);

// What a fresh loader's outputs show after it loaded a file holding text.
template <class Pins> Pins loadedFrom(const std::string& text) {
  TempDir dir;
  Loader loader(Pins::kind);
  loader.load(dir.write("loaded", text));
  return Pins::of(loader);
}

// One row of a loader's table: a file's text and the outputs it gives, under a test name.
template <class Pins> struct LoadCase {
  const char* name;
  std::string text;
  Pins expected;
};
template <class Pins> void PrintTo(const LoadCase<Pins>& c, std::ostream* os) { *os << c.name; }
template <class Pins> std::string caseName(const testing::TestParamInfo<LoadCase<Pins>>& p) {
  return p.param.name;
}

// Pin numbers.
namespace kbm {
enum : std::int32_t {
  PM_FILENAME = 0,
  FILENAME = 1,
  SIZE = 2,
  START = 3,
  REFERENCE = 4,
  FREQUENCY = 5,
  ACTIVATE = 6,
  LAST_DEGREE = 7,
  ZEROTH_DEGREE = 8,
  LAST_ON = 44,
  ZEROTH_ON = 45,
};
}
namespace scl {
enum : std::int32_t {
  PM_FILENAME = 0,
  FILENAME = 1,
  COUNT = 2,
  LAST = 3,
  ACTIVATE = 4,
  FIRST = 5,
};
}

// The cents of a ratio, reckoned here with base-2 logarithms in long double.
float centsOf(long double ratio);

// The corpus of published tuning files, when it is there.
fs::path corpusDir();

} // namespace tuning_test
