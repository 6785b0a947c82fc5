// What both loaders share: the file-name pins, when a load happens and what it sends, opening
// files by their whole name, and reading any file, however large, broken or endless, in bounded
// time and memory.
#include "tuning_rig.h"

#include <fstream>
#include <sstream>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace tuning_test;

namespace {

const char* nameOf(Kind k) { return k == Kind::Map ? "Map" : "Scale"; }

// Files of one format, and what loading them sends.
struct Format {
  // A file that sets every kind of output to something other than zero.
  std::string sample;
  // The sample with a few values changed, and the outputs that differ, in the order sent.
  std::string changed;
  std::vector<std::int32_t> changedPins;
  // A file that sets every output to something other than zero, and the outputs in the order a
  // load assigns them.
  std::string full;
  std::vector<std::int32_t> order;
  std::int32_t firstBoolPin; // outputs from here on are bool pins; beyond the last, none
};

Format mapFormat() {
  Format f;
  f.sample = lines({"3", "0", "127", "60", "69", "440.0", "12", "4", "x", "7"});
  f.changed = lines({"3", "0", "127", "60", "69", "432.0", "12", "4", "5", "7"});
  f.changedPins = {kbm::FREQUENCY, kbm::ZEROTH_DEGREE + 1, kbm::ZEROTH_ON + 1};
  std::vector<std::string> full = {"36", "0", "127", "1", "2", "3", "36"};
  for (int i = 1; i <= 36; ++i)
    full.push_back(std::to_string(i));
  f.full = lines(full);
  f.order = {kbm::SIZE, kbm::START, kbm::REFERENCE, kbm::FREQUENCY, kbm::LAST_DEGREE, kbm::LAST_ON};
  for (int i = 0; i < 36; ++i)
    f.order.push_back(kbm::ZEROTH_DEGREE + i), f.order.push_back(kbm::ZEROTH_ON + i);
  f.firstBoolPin = kbm::LAST_ON;
  return f;
}

Format scaleFormat() {
  Format f;
  f.sample = lines({"sample", "3", "100.0", "3/2", "2/1"});
  f.changed = lines({"changed", "2", "150.0", "2/1"});
  f.changedPins = {scl::COUNT, scl::FIRST, scl::FIRST + 1};
  std::vector<std::string> full = {"full", "36"};
  for (int i = 1; i <= 36; ++i)
    full.push_back(std::to_string(100 * i) + ".0");
  f.full = lines(full);
  f.order = {scl::COUNT, scl::LAST};
  for (int i = 0; i < 35; ++i)
    f.order.push_back(scl::FIRST + i);
  f.firstBoolPin = scl::FIRST + 35;
  return f;
}

std::vector<std::int32_t> pinsOf(const std::vector<Sent>& sent) {
  std::vector<std::int32_t> ids;
  for (const auto& s : sent)
    ids.push_back(s.pinId);
  return ids;
}

class BothLoaders : public testing::TestWithParam<Kind> {
protected:
  TempDir dir;
  Loader loader{GetParam()};
  const Format format = GetParam() == Kind::Map ? mapFormat() : scaleFormat();

  std::string sample() const { return format.sample; }
  bool allZero() const {
    if (GetParam() == Kind::Map) return MapPins::of(loader) == MapPins{};
    return ScalePins::of(loader) == ScalePins{};
  }
  static std::string shownBy(const Loader& l) {
    std::ostringstream os;
    if (l.kind == Kind::Map)
      os << MapPins::of(l);
    else
      os << ScalePins::of(l);
    return os.str();
  }
  std::string shown() const { return shownBy(loader); }
  // What a fresh loader shows after loading the text.
  std::string shownAfterLoading(const std::string& text) const {
    Loader fresh(GetParam());
    fresh.load(dir.write("fresh", text));
    return shownBy(fresh);
  }
  // A valid load first, so that a load that reads nothing shows as every output back to zero.
  void expectZeroAfter(const std::u16string& name, const std::string& what) {
    loader.load(dir.write("sample", sample()));
    ASSERT_FALSE(allZero());
    loader.loadName(name);
    EXPECT_TRUE(allZero()) << what << ": " << shown();
  }
};

TEST_P(BothLoaders, FileNameMirrorSettles) {
  const std::int32_t pm = 0, out = 1;
  loader.gui.setValue(out, std::u16string(u"from the patch.scl"));
  loader.gui.update(out);
  auto s = loader.take();
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(pm, s[0].pinId);
  EXPECT_EQ(u"from the patch.scl", s[0].asString());
  // The host's echo on the parameter pin finds the same value and sends nothing more.
  loader.gui.setValue(pm, s[0].asString());
  loader.gui.update(pm);
  EXPECT_TRUE(loader.take().empty());
  // The other way round, with an empty name as well.
  for (std::u16string name : {std::u16string(u"stored.kbm"), std::u16string()}) {
    loader.gui.setValue(pm, name);
    loader.gui.update(pm);
    s = loader.take();
    ASSERT_EQ(1u, s.size());
    EXPECT_EQ(out, s[0].pinId);
    EXPECT_EQ(name, s[0].asString());
    EXPECT_EQ(std::int32_t(2 * name.size()), std::int32_t(s[0].bytes.size()));
    loader.gui.update(out);
    EXPECT_TRUE(loader.take().empty());
  }
}

TEST_P(BothLoaders, LoadsOnEveryUpdateOfActivateWhileTrue) {
  const std::int32_t pm = 0, out = 1;
  auto file = dir.write("file", sample());
  // A file name alone loads nothing; neither does Activate updated to false.
  loader.gui.setValue(pm, file.u16string());
  loader.gui.update(pm);
  EXPECT_EQ(std::vector<std::int32_t>{out}, pinsOf(loader.take()));
  loader.gui.setValue(loader.activatePin, false);
  loader.gui.update(loader.activatePin);
  EXPECT_TRUE(loader.take().empty());
  EXPECT_FALSE(loader.load(file).empty());
  EXPECT_FALSE(allZero());
  EXPECT_TRUE(loader.load(file).empty()) << "the same file again changes nothing";
  // An update while Activate holds true loads again, seeing the file as it is now, and sends the
  // outputs that differ, only.
  dir.write("file", format.changed);
  loader.gui.update(loader.activatePin);
  EXPECT_EQ(format.changedPins, pinsOf(loader.take()));
  EXPECT_EQ(shownAfterLoading(format.changed), shown());
}

TEST_P(BothLoaders, SendsChangedPinsInAssignmentOrder) {
  auto sent = loader.load(dir.write("full", format.full));
  EXPECT_EQ(format.order, pinsOf(sent));
  for (const auto& s : sent) {
    EXPECT_EQ(0, s.index);
    EXPECT_EQ(s.pinId >= format.firstBoolPin ? 1u : 4u, s.bytes.size())
        << "pin " << s.pinId << ": bool pins send one byte, the others four";
  }
}

TEST_P(BothLoaders, WhatReadsNothingGivesZeros) {
  struct {
    const char* what;
    std::string bytes;
  } files[] = {{"empty file", ""},
               {"NUL bytes", std::string(4096, '\0')},
               {"garbage without line feed",
                [] {
                  std::string g;
                  for (unsigned i = 0; i < 5000; ++i)
                    g += char(0x80 | ((i * 2654435761u) >> 25));
                  return g;
                }()},
               {"four line feeds", "\n\n\n\n"}};
  for (const auto& f : files)
    expectZeroAfter(dir.write("f", f.bytes).u16string(), f.what);
  expectZeroAfter((dir.path() / "missing").u16string(), "missing file");
  expectZeroAfter(dir.path().u16string(), "directory");
  expectZeroAfter(u"", "empty name");
}

// A binary file reads as whatever text it holds, and the loader goes on working.
TEST_P(BothLoaders, BinaryFileIsReadSafely) {
  loader.load(tessel::test::plugin(GetParam() == Kind::Map ? "kbm_load" : "scala_load"));
  loader.load(dir.write("sample", sample()));
  EXPECT_FALSE(allZero());
}

// Names beyond Latin-1 open the file they name, not the one their low bytes would spell ("A"
// for U+0141), and a Latin-1 name opens its file too.
TEST_P(BothLoaders, OpensFilesByTheirWholeName) {
  dir.write("A", "");
  for (const char16_t* name :
       {u"caf\u00e9", u"\u0141", u"\u03a9\u03bc", u"\u97f3\u968e", u"\U0001D11E clef"}) {
    SCOPED_TRACE(fs::path(name).u8string());
    loader.load(dir.path() / "A");
    ASSERT_TRUE(allZero());
    loader.load(dir.write(fs::path(std::u16string(name)), sample()));
    EXPECT_FALSE(allZero()) << shown();
  }
}

// Names that designate no file open none: not "A" (U+DC41 and U+D841 cut to 8 bits), nor "A"
// or "A.x" for a name with a NUL inside.
TEST_P(BothLoaders, NamesOfNoFileOpenNothing) {
  dir.write("A", sample());
  dir.write("A.x", sample());
  auto inDir = [&](std::u16string name) { return (dir.path() / "").u16string() + name; };
  expectZeroAfter(inDir(u"\xDC41"), "unpaired low surrogate");
  expectZeroAfter(inDir(u"\xD841"), "unpaired high surrogate");
  expectZeroAfter(inDir(std::u16string(u"A\0.x", 4)), "NUL inside the name");
}

// A line is cut after 64 KiB (the rest skipped, up to its line feed): a carriage return before
// the line feed does not count towards that.
TEST_P(BothLoaders, LongLinesAreCut) {
  const std::size_t cap = 64 * 1024;
  struct {
    std::size_t blanks;
    const char* end;
    std::int32_t expected;
  } cases[] = {{cap - 1, "\n", 5}, {cap - 1, "\r\n", 5}, {cap, "\n", 0}, {cap, "\r\n", 0}};
  for (const auto& c : cases) {
    // The first value of each format: the map size, the count.
    std::string value = std::string(c.blanks, ' ') + "5" + c.end;
    std::string text = GetParam() == Kind::Map ? value + lines({"0", "127"}) : "long\n" + value;
    loader.load(dir.write("long", text));
    std::int32_t got =
        GetParam() == Kind::Map ? MapPins::of(loader).size : ScalePins::of(loader).count;
    EXPECT_EQ(c.expected, got) << c.blanks << " blanks";
  }
  // What follows the cut within the same line is no line of its own.
  std::string first = std::string(cap, 'z') + "7\n";
  loader.load(dir.write("long", first + (GetParam() == Kind::Map ? "" : "3\n")));
  std::int32_t got =
      GetParam() == Kind::Map ? MapPins::of(loader).size : ScalePins::of(loader).count;
  EXPECT_EQ(GetParam() == Kind::Map ? 0 : 3, got);
}

// A sparse file: head at the start, tail ending at offset size, NUL bytes between.
fs::path sparse(const fs::path& p, const std::string& head, const std::string& tail,
                std::streamoff size) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << head;
  out.seekp(size - std::streamoff(tail.size()));
  out << tail;
  if (!out) throw std::runtime_error("cannot write " + p.string());
  return p;
}

// The text ends after 16 MiB: a line that would start beyond is never read. Before the data, a
// comment line of NUL bytes.
TEST_P(BothLoaders, TextEndsAfterSixteenMebibytes) {
  const std::streamoff cap = 16 << 20;
  const std::string data = "\n" + sample();
  struct {
    std::streamoff end;
    bool loads;
  } cases[] = {{cap, true},
               {cap + std::streamoff(data.size()) - 1, false}, // only the line feed inside
               {cap + std::streamoff(data.size()), false}};
  for (const auto& c : cases) {
    loader.load(dir.write("A", ""));
    loader.load(sparse(dir.path() / "big", "!", data, c.end));
    EXPECT_EQ(c.loads, !allZero()) << "data ending at " << c.end << ": " << shown();
  }
}

// Reading stops with the algorithm: a 2 GiB file costs no more than its first lines.
TEST_P(BothLoaders, HugeFileIsReadOnlyAsFarAsNeeded) {
  loader.load(sparse(dir.path() / "huge", sample(), "!", std::streamoff(2) << 30));
  EXPECT_FALSE(allZero()) << shown();
  EXPECT_TRUE(loader.load(dir.write("copy", sample())).empty())
      << "the same outputs as the file alone";
}

#if !defined(_WIN32)
TEST_P(BothLoaders, EndlessDeviceReadsAsZeros) { expectZeroAfter(u"/dev/zero", "/dev/zero"); }

TEST_P(BothLoaders, FifoNeverBlocks) {
  fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  expectZeroAfter(fifo.u16string(), "FIFO without writer");
  // Held open by a writer that writes nothing.
  int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  expectZeroAfter(fifo.u16string(), "FIFO with silent writer");
  // With data waiting: the loader takes what it needs and leaves the rest in the pipe.
  std::string text = sample();
  while (text.size() < 48 * 1024)
    text += "5\n";
  ASSERT_EQ(ssize_t(text.size()), write(fd, text.data(), text.size()));
  loader.load(dir.write("A", ""));
  loader.load(fifo);
  EXPECT_FALSE(allZero()) << shown();
  std::size_t left = 0;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    left += std::size_t(n);
  EXPECT_GT(left, text.size() / 2);
  close(fd);
}
#endif

INSTANTIATE_TEST_SUITE_P(Tuning, BothLoaders, testing::Values(Kind::Map, Kind::Scale),
                         [](const testing::TestParamInfo<Kind>& p) { return nameOf(p.param); });

} // namespace
