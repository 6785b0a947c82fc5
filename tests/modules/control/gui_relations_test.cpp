// The two GUI-side relations as the host drives them: values stored, updates reported, and what
// the modules send back from inside each update.
#include "test_support.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace tessel;

namespace {

using Sent = host::GuiHost::Sent;

struct Gui {
  Gui(const char* deliverable, const char* id)
      : lib(test::plugin(deliverable)), instance(lib, host::toUtf16(id), host) {}
  host::GuiHost host;
  host::Library lib;
  host::GuiInstance instance;

  // Reports an update of the pin; what the module sent from inside it.
  std::vector<Sent> update(std::int32_t pin) {
    EXPECT_EQ(mp::MP_RESULT_OK, instance.update(pin));
    return host.take();
  }
  template <class T> std::vector<Sent> set(std::int32_t pin, T v) {
    EXPECT_EQ(mp::MP_RESULT_OK, instance.setValue(pin, v));
    return update(pin);
  }
  // Plays a host that stores every value sent back into its pin and reports it, until the
  // module sends nothing more; returns how many values went back and forth.
  int settle(std::vector<Sent> sent, int limit = 16) {
    int exchanged = 0;
    while (!sent.empty() && exchanged < limit) {
      std::vector<Sent> next;
      for (const Sent& s : sent) {
        ++exchanged;
        instance.setRaw(s.pinId, s.bytes.data(), static_cast<std::int32_t>(s.bytes.size()));
        for (const Sent& t : update(s.pinId))
          next.push_back(t);
      }
      sent = next;
    }
    return exchanged;
  }
};

std::uint32_t bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// One float on one pin, with index 0.
void expectFloat(const std::vector<Sent>& sent, std::int32_t pin, float v) {
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(pin, sent[0].pinId);
  EXPECT_EQ(4u, sent[0].bytes.size());
  EXPECT_EQ(0, sent[0].index);
  if (std::isnan(v))
    EXPECT_TRUE(std::isnan(sent[0].asFloat()));
  else
    EXPECT_EQ(bits(v), bits(sent[0].asFloat())) << sent[0].asFloat();
}

void expectBool(const std::vector<Sent>& sent, std::int32_t pin, bool v) {
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(pin, sent[0].pinId);
  ASSERT_EQ(1u, sent[0].bytes.size());
  EXPECT_EQ(v ? 1 : 0, sent[0].bytes[0]);
  EXPECT_EQ(0, sent[0].index);
}

constexpr std::int32_t ADD_A = 0, ADD_B = 1, ADD_C = 2;

TEST(GuiFloatAdd, KeepsCEqualToAPlusBBothWays) {
  Gui g("gui_float_add", "QEL Gui Float Add");
  EXPECT_EQ(mp::MP_RESULT_OK, g.instance.setValue(ADD_A, 1.0f));
  expectFloat(g.set(ADD_B, 2.0f), ADD_C, 3.0f);
  // Updates with the values unchanged: C already holds their sum.
  EXPECT_TRUE(g.update(ADD_A).empty());
  EXPECT_TRUE(g.update(ADD_B).empty());
  EXPECT_TRUE(g.update(ADD_C).empty());

  // C set from outside moves A; C itself is not sent back.
  expectFloat(g.set(ADD_C, 10.0f), ADD_A, 8.0f);
  // A host passing A's new value back: its sum is the C just set, so the exchange ends.
  EXPECT_TRUE(g.update(ADD_A).empty());
  // B moves C, and A stays.
  expectFloat(g.set(ADD_B, 5.0f), ADD_C, 13.0f);
  EXPECT_TRUE(g.update(ADD_C).empty());
  expectFloat(g.set(ADD_C, -1.0f), ADD_A, -6.0f);
}

TEST(GuiFloatAdd, NanOnAIsSentOnEveryUpdate) {
  Gui g("gui_float_add", "QEL Gui Float Add");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(mp::MP_RESULT_OK, g.instance.setValue(ADD_B, 2.0f));
  expectFloat(g.set(ADD_A, nan), ADD_C, nan);
  expectFloat(g.update(ADD_A), ADD_C, nan);
  expectFloat(g.update(ADD_B), ADD_C, nan);
  expectFloat(g.set(ADD_B, 7.0f), ADD_C, nan);
  // A finite A again brings C back.
  expectFloat(g.set(ADD_A, 1.0f), ADD_C, 8.0f);
}

TEST(GuiFloatAdd, AnEchoingHostSettles) {
  // C, B: A = C - B in single precision; where rounding loses B, A + B still rounds back to the
  // C held, so one value goes out and the exchange ends.
  const struct {
    float c, b, a;
  } rows[] = {
      {10.0f, 2.0f, 8.0f},
      {1.0f, 0.1f, 0.9f},
      {1e8f, 1.0f, 1e8f},
      {0.0f, -0.0f, 0.0f},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.c) + " - " + std::to_string(r.b));
    Gui g("gui_float_add", "QEL Gui Float Add");
    EXPECT_EQ(mp::MP_RESULT_OK, g.instance.setValue(ADD_B, r.b));
    g.update(ADD_B);
    EXPECT_EQ(mp::MP_RESULT_OK, g.instance.setValue(ADD_C, r.c));
    auto sent = g.update(ADD_C);
    bool moves = bits(r.a) != 0;
    if (moves) expectFloat(sent, ADD_A, r.a);
    EXPECT_EQ(moves ? 1 : 0, g.settle(sent));
  }
}

constexpr std::int32_t INV_A = 0, INV_B = 1;

TEST(GuiBoolInverter, KeepsBTheInverseOfABothWays) {
  Gui g("gui_bool_inverter", "QEL Gui Bool Inverter");
  // Both pins start false, so B is out of step until the first update of A.
  expectBool(g.update(INV_A), INV_B, true);
  EXPECT_TRUE(g.update(INV_A).empty());
  EXPECT_TRUE(g.update(INV_B).empty());
  expectBool(g.set(INV_A, true), INV_B, false);
  EXPECT_TRUE(g.update(INV_B).empty());
  // B driven from outside moves A.
  expectBool(g.set(INV_B, true), INV_A, false);
  EXPECT_TRUE(g.update(INV_A).empty());
  // A bool received as a 32-bit integer: any non-zero value is true.
  EXPECT_EQ(mp::MP_RESULT_OK, g.instance.setValue(INV_A, std::int32_t{2}));
  expectBool(g.update(INV_A), INV_B, false);
}

TEST(GuiBoolInverter, AnEchoingHostSettlesAtOnce) {
  for (std::int32_t pin : {INV_A, INV_B}) {
    SCOPED_TRACE(pin);
    Gui g("gui_bool_inverter", "QEL Gui Bool Inverter");
    // false on a new instance puts the other pin out of step; true then flips it back.
    for (bool v : {false, true}) {
      auto sent = g.set(pin, v);
      ASSERT_EQ(1u, sent.size());
      EXPECT_EQ(1, g.settle(sent));
    }
  }
}

} // namespace
