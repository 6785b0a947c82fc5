// The AND and OR gates and the float switch as the host drives them.
#include "control_rig.h"

#include <limits>

using namespace control;

namespace {

struct Gate {
  const char* deliverable;
  const char* id;
};
const Gate andGate{"bool_and_gate", "QEL Bool AND Gate"};
const Gate orGate{"bool_or_gate", "QEL Bool OR Gate"};

constexpr std::int32_t GATE_A = 0, GATE_B = 1, GATE_OUT = 2;

TEST(Gates, TruthTables) {
  const struct {
    bool a, b, andOut, orOut;
  } rows[] = {
      {false, false, false, false},
      {false, true, false, true},
      {true, false, false, true},
      {true, true, true, true},
  };
  for (const auto& r : rows) {
    for (const auto& [gate, out] : {std::pair{&andGate, r.andOut}, std::pair{&orGate, r.orOut}}) {
      SCOPED_TRACE(std::string(gate->id) + (r.a ? " a" : " !a") + (r.b ? " b" : " !b"));
      Control c(gate->deliverable, gate->id);
      auto sent = c.set({{GATE_A, flag(r.a)}, {GATE_B, flag(r.b)}}, 11);
      // A new output holds false, so only a true result is a change.
      if (out) {
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(GATE_OUT, sent[0].pinId);
        EXPECT_EQ(11, sent[0].position);
        EXPECT_TRUE(carries(sent[0], flag(true))) << show(sent[0]);
      } else {
        EXPECT_TRUE(sent.empty());
      }
      auto held = c.held();
      ASSERT_EQ(1u, held.size());
      EXPECT_TRUE(carries(held[0], flag(out))) << show(held[0]);
    }
  }
}

TEST(Gates, TogglingBSendsOnlyWhenTheResultFollows) {
  // a stays fixed while b goes true, false, true: a dominant a holds the result still.
  const struct {
    const Gate* gate;
    bool a;
    bool follows;
  } rows[] = {
      {&andGate, false, false},
      {&orGate, true, false},
      {&andGate, true, true},
      {&orGate, false, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.gate->id) + (r.a ? " a" : " !a"));
    Control c(r.gate->deliverable, r.gate->id);
    c.set({{GATE_A, flag(r.a)}});
    for (bool b : {true, false, true}) {
      auto sent = c.set({{GATE_B, flag(b)}}, 4);
      if (r.follows) {
        ASSERT_EQ(1u, sent.size());
        EXPECT_TRUE(carries(sent[0], flag(b))) << show(sent[0]);
      } else {
        EXPECT_TRUE(sent.empty()) << show(sent[0]);
      }
    }
  }
}

TEST(Gates, FourByteIntegerPayloadsCountByZeroOrNot) {
  // The host may send a bool as a 32-bit integer: any non-zero value is true.
  Control c(andGate.deliverable, andGate.id);
  EventList events;
  events.value(0, GATE_A, std::int32_t{2}).value(0, GATE_B, std::int32_t{256});
  auto sent = valuesOf(c.run(events));
  ASSERT_EQ(1u, sent.size());
  EXPECT_TRUE(carries(sent[0], flag(true))) << show(sent[0]);
}

constexpr std::int32_t SW_VALUE = 0, SW_SWITCH = 1, SW_TRUE = 2, SW_FALSE = 3;
const double nan = std::numeric_limits<double>::quiet_NaN();

struct Step {
  std::vector<std::pair<std::int32_t, Value>> inputs; // one group
  bool sends;
  double value; // what is sent, when something is
};

void play(const char* what, const std::vector<Step>& steps) {
  SCOPED_TRACE(what);
  Control c("float_switch", "QEL Float Switch");
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(n++));
    auto sent = c.set(s.inputs, 13);
    if (s.sends) {
      ASSERT_EQ(1u, sent.size());
      EXPECT_EQ(SW_VALUE, sent[0].pinId);
      EXPECT_EQ(13, sent[0].position);
      EXPECT_TRUE(carries(sent[0], f32(s.value))) << show(sent[0]);
    } else {
      EXPECT_TRUE(sent.empty()) << show(sent[0]);
    }
  }
}

TEST(FloatSwitch, PassesOnTheSelectedValue) {
  play("selection", {
                        // Switch starts false: only Value (FALSE) reaches the output.
                        {{{SW_FALSE, f32(0.5)}}, true, 0.5},
                        {{{SW_TRUE, f32(7)}}, false, 0},
                        {{{SW_FALSE, f32(-2)}}, true, -2},
                        {{{SW_SWITCH, flag(true)}}, true, 7},
                        {{{SW_FALSE, f32(9)}}, false, 0},
                        {{{SW_TRUE, f32(8)}}, true, 8},
                        {{{SW_SWITCH, flag(false)}}, true, 9},
                        // Switch and both values in one group: one event, the new selection.
                        {{{SW_SWITCH, flag(true)}, {SW_TRUE, f32(1)}, {SW_FALSE, f32(2)}}, true, 1},
                    });
  play("equal values", {
                           {{{SW_TRUE, f32(4)}, {SW_FALSE, f32(4)}}, true, 4},
                           {{{SW_SWITCH, flag(true)}}, false, 0},
                           {{{SW_SWITCH, flag(false)}}, false, 0},
                           {{{SW_SWITCH, flag(true)}}, false, 0},
                       });
  play("selecting the held value", {
                                       {{{SW_TRUE, f32(3)}}, false, 0},
                                       {{{SW_FALSE, f32(3)}}, true, 3},
                                       {{{SW_SWITCH, flag(true)}}, false, 0},
                                   });
}

TEST(FloatSwitch, ASelectedNanIsSentOnEveryRun) {
  play("nan", {
                  {{{SW_TRUE, f32(nan)}}, false, 0},
                  {{{SW_SWITCH, flag(true)}}, true, nan},
                  // A change of the other value runs the module again: NaN differs from NaN.
                  {{{SW_FALSE, f32(5)}}, true, nan},
                  {{{SW_TRUE, f32(nan)}}, true, nan},
                  {{{SW_SWITCH, flag(false)}}, true, 5},
                  {{{SW_TRUE, f32(1)}}, false, 0},
              });
}

} // namespace
