// The GUI module base and its pins, through the GUI probe.
#include "test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace tessel;
using host::GuiHost;
using host::GuiInstance;

namespace {

// The enumerators serve as pin ids, counted from 0 in this order: INT_OUT is 4 and RUNS is 8.
// Reordering them would address other pins of the probe.
enum { INT_IN, FLOAT_IN, BOOL_IN, TEXT_IN, INT_OUT, FLOAT_OUT, BOOL_OUT, TEXT_OUT, RUNS, PLAIN };

class Gui : public testing::Test {
protected:
  GuiHost host;
  host::Library lib{test::fixture("gui_probe")};
  // Members are destroyed in reverse order, so the instance goes before the library holding its
  // code and the host it talks to. Keep it declared last.
  GuiInstance gui{lib, u"QEL Test Gui Probe", host};
  // Triggers the pin's update and returns what the host has received, emptying its list. A test
  // that needs a clean start can call it and ignore the result.
  std::vector<GuiHost::Sent> updated(std::int32_t pin) {
    EXPECT_EQ(mp::MP_RESULT_OK, gui.update(pin));
    return host.take();
  }
  // Used to drop RUNS, the counter that goes up whenever a handler runs, so that an empty result
  // means no output pin changed. The order of the rest is kept.
  static std::vector<GuiHost::Sent> without(std::vector<GuiHost::Sent> s, std::int32_t pin) {
    s.erase(
        std::remove_if(s.begin(), s.end(), [&](const GuiHost::Sent& x) { return x.pinId == pin; }),
        s.end());
    return s;
  }
};

TEST_F(Gui, HandlersSeeTheStoredValueAndSendChangesAtOnce) {
  EXPECT_EQ(mp::MP_RESULT_OK, gui.setValue(INT_IN, 42));
  EXPECT_TRUE(host.sent.empty()) << "storing a value runs no handler";
  auto s = updated(INT_IN);
  // The value copy comes first and the run counter second, in the order in which the handler sets
  // them.
  ASSERT_EQ(2u, s.size());
  EXPECT_EQ(INT_OUT, s[0].pinId);
  EXPECT_EQ(42, s[0].asInt());
  EXPECT_EQ(4u, s[0].bytes.size());
  EXPECT_EQ(0, s[0].index);
  EXPECT_EQ(RUNS, s[1].pinId);
  EXPECT_EQ(1, s[1].asInt());
  // An update alone runs the handler with the value held; the copy is unchanged, so only the
  // run counter is sent.
  s = updated(INT_IN);
  ASSERT_EQ(1u, s.size());
  EXPECT_EQ(RUNS, s[0].pinId);
  EXPECT_EQ(2, s[0].asInt());
}

TEST_F(Gui, FloatNaNIsSentEveryTime) {
  gui.setValue(FLOAT_IN, 1.5f);
  EXPECT_EQ(1.5f, without(updated(FLOAT_IN), RUNS).at(0).asFloat());
  EXPECT_TRUE(without(updated(FLOAT_IN), RUNS).empty());
  // An output is sent when its new value differs from the one held. NaN compares unequal even to
  // itself, so the second pass sends it again, whereas the repeated 1.5 above was not sent.
  gui.setValue(FLOAT_IN, std::numeric_limits<float>::quiet_NaN());
  for (int i = 0; i < 2; ++i) {
    auto s = without(updated(FLOAT_IN), RUNS);
    ASSERT_EQ(1u, s.size());
    EXPECT_TRUE(std::isnan(s[0].asFloat()));
  }
}

// Four bytes read as an int, any other size as its first byte.
TEST_F(Gui, BoolsFromOneOrFourBytes) {
  // {0, 0, 0, 1} is true because the int is not zero, though its first byte is. With four more
  // bytes behind it, only that first byte counts and the result is false.
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool expected;
  } cases[] = {{{2, 0, 0, 0}, true},
               {{0}, false},
               {{5}, true},
               {{0, 0, 0, 0}, false},
               {{0, 0, 0, 1}, true},
               {{0, 9}, false},
               {{0, 0, 0, 1, 0, 0, 0, 0}, false},
               {{1, 0, 0, 0, 0, 0, 0, 0}, true},
               {{0, 0, 1}, false}};
  // The output sends only changes, so the loop tracks the last value and expects silence when a
  // case repeats it, as {0, 9} and the eight-byte case after it both give false.
  bool held = false;
  for (const auto& c : cases) {
    gui.setRaw(BOOL_IN, c.bytes.data(), std::int32_t(c.bytes.size()));
    auto s = without(updated(BOOL_IN), RUNS);
    if (c.expected == held) {
      EXPECT_TRUE(s.empty());
    } else {
      ASSERT_EQ(1u, s.size());
      // The output is one byte of 0 or 1 whatever the size or value that came in; 5 arrives as 1.
      EXPECT_EQ(1u, s[0].bytes.size());
      EXPECT_EQ(c.expected ? 1 : 0, s[0].bytes[0]);
    }
    held = c.expected;
  }
}

TEST_F(Gui, StringsAreUtf16UnitsWithoutTerminator) {
  const std::u16string text = u"Zakopane \u0141\u00F3d\u017A \U0001F3B5";
  gui.setValue(TEXT_IN, text);
  auto s = without(updated(TEXT_IN), RUNS);
  ASSERT_EQ(1u, s.size());
  // The last character lies outside the basic plane and takes two units, so the text has 16 units
  // and 32 bytes.
  EXPECT_EQ(text.size() * 2, s[0].bytes.size());
  EXPECT_EQ(text, s[0].asString());
  // An odd size drops the last byte; size 0 is the empty string.
  const char16_t abc[] = u"abc";
  // Five bytes hold two whole units and half of the third, which leaves "ab".
  gui.setRaw(TEXT_IN, abc, 5);
  EXPECT_EQ(u"ab", without(updated(TEXT_IN), RUNS).at(0).asString());
  gui.setRaw(TEXT_IN, nullptr, 0);
  s = without(updated(TEXT_IN), RUNS);
  ASSERT_EQ(1u, s.size());
  EXPECT_TRUE(s[0].bytes.empty());
}

TEST_F(Gui, UnknownPinsAndOddSizesChangeNothing) {
  EXPECT_EQ(mp::MP_RESULT_FAIL, gui.setValue(77, 1));
  EXPECT_EQ(mp::MP_RESULT_FAIL, gui.update(-1));
  EXPECT_EQ(mp::MP_RESULT_OK, gui.update(PLAIN)) << "a pin without handler";
  gui.setValue(INT_IN, 7);
  updated(INT_IN);
  const std::uint8_t two[2] = {1, 1};
  // An unusable payload is still answered with OK; only an unknown pin id fails. The checks
  // further down must therefore look at the value and not at the result.
  EXPECT_EQ(mp::MP_RESULT_OK, gui.setRaw(INT_IN, two, 2));
  // The array has two bytes, so the size must be refused before anything is read from it.
  EXPECT_EQ(mp::MP_RESULT_OK, gui.setRaw(FLOAT_IN, two, 8000));
  EXPECT_EQ(mp::MP_RESULT_OK, gui.setRaw(INT_IN, nullptr, 4));
  EXPECT_EQ(mp::MP_RESULT_OK, gui.setRaw(TEXT_IN, nullptr, 64));
  EXPECT_TRUE(without(updated(INT_IN), RUNS).empty()) << "value still 7";
  EXPECT_TRUE(host.sent.empty());
}

// Ints and floats travel as exactly 4 bytes: a payload of any other size, even one that starts
// with a value, leaves the pin as it was.
TEST_F(Gui, IntsAndFloatsTakeFourBytesAndNoOtherSize) {
  const float half = 0.5f;
  std::uint8_t payload[8] = {};
  std::memcpy(payload, &half, 4); // 0.5 as a float, 1056964608 as an int
  gui.setValue(INT_IN, 7);
  gui.setValue(FLOAT_IN, 7.0f);
  // These updates send the two sevens now, so that anything sent inside the loop can come only
  // from a payload that was stored.
  updated(INT_IN);
  updated(FLOAT_IN);
  for (std::int32_t pin : {INT_IN, FLOAT_IN}) {
    for (std::int32_t size : {8, 5, 3, 1, 0}) {
      SCOPED_TRACE("pin " + std::to_string(pin) + ", " + std::to_string(size) + " bytes");
      EXPECT_EQ(mp::MP_RESULT_OK, gui.setRaw(pin, payload, size));
      EXPECT_TRUE(without(updated(pin), RUNS).empty()) << "the value is still 7";
    }
    // The same bytes at the right size are accepted, which shows that size alone caused the
    // refusals above.
    EXPECT_EQ(mp::MP_RESULT_OK, gui.setRaw(pin, payload, 4));
    const auto s = without(updated(pin), RUNS);
    ASSERT_EQ(1u, s.size());
    EXPECT_EQ(std::vector<std::uint8_t>(payload, payload + 4), s[0].bytes);
  }
}

TEST_F(Gui, TheFirstPinRegisteredUnderAnIdKeepsIt) {
  auto s = updated(INT_IN);
  for (auto& x : s)
    EXPECT_NE(-1000, x.asInt()) << "the shadow pin's handler never runs";
}

TEST_F(Gui, ReferenceCountsAndInterfaces) {
  mp::IMpUserInterface* ui = gui.ui();
  void* a = nullptr;
  void* b = nullptr;
  EXPECT_EQ(mp::MP_RESULT_OK, ui->queryInterface(&mp::MP_IID_UNKNOWN, &a));
  EXPECT_EQ(mp::MP_RESULT_OK, ui->queryInterface(&mp::MP_IID_USER_INTERFACE, &b));
  EXPECT_EQ(a, b);
  EXPECT_EQ(static_cast<void*>(ui), a);
  // Starting from a non-null value proves that the failed query itself clears the pointer.
  void* c = reinterpret_cast<void*>(1);
  EXPECT_EQ(mp::MP_RESULT_NOT_SUPPORTED, ui->queryInterface(&mp::MP_IID_PLUGIN, &c));
  EXPECT_EQ(nullptr, c);
  // The count was 3 before this call. The release two lines down undoes it, and the two after that
  // return the references from the queries, leaving the fixture its own.
  EXPECT_EQ(4, ui->addRef()) << "one held by the test, two by the queries";
  EXPECT_EQ(3, ui->release());
  ui->release();
  ui->release();
  EXPECT_EQ(mp::MP_RESULT_OK, ui->reservedSlot3());
  EXPECT_EQ(mp::MP_RESULT_OK, ui->reservedSlot6(1, 2, 3));
  EXPECT_EQ(mp::MP_RESULT_OK, ui->reservedSlot7());
  EXPECT_EQ(mp::MP_RESULT_OK, ui->reservedSlot8(4));
  EXPECT_EQ(1, host.refs) << "the one query's reference, never released";
}

TEST(GuiLifetime, CreatedWithCountOneAndDestroyedByTheLastRelease) {
  host::Library lib(test::fixture("gui_probe"));
  GuiHost host;
  void* out = nullptr;
  // The new instance already belongs to the caller with a count of 1, hence 2 after addRef. The
  // release that returns 0 destroys it, and the pointer must not be used afterwards.
  ASSERT_EQ(mp::MP_RESULT_OK, lib.factory()->makeInstance(u"QEL Test Gui Probe", 1, &host, &out));
  auto* unknown = static_cast<mp::IMpUnknown*>(out);
  EXPECT_EQ(2, unknown->addRef());
  EXPECT_EQ(1, unknown->release());
  EXPECT_EQ(0, unknown->release());
}

} // namespace
