// The five control-rate arithmetic modules as the host drives them: results with their wrap,
// overflow and NaN rules, one output event per time-stamp group, nothing sent for an unchanged
// result, and the held value published on the initial update.
#include "control_rig.h"

#include <cfloat>
#include <cmath>
#include <limits>

using namespace control;

namespace {

struct Member {
  const char* deliverable;
  const char* id;
  Kind kind;
};

const Member intAdder{"int_adder", "QEL Int Adder", Kind::Int};
const Member intMult{"int_mult", "QEL Int Mult", Kind::Int};
const Member floatAdder{"float_adder", "QEL Float Adder", Kind::Float};
const Member floatMult{"float_mult", "QEL Float Mult", Kind::Float};
const Member floatPower{"float_power", "QEL Float Power", Kind::Float};
const Member* const members[] = {&intAdder, &intMult, &floatAdder, &floatMult, &floatPower};

constexpr std::int32_t PIN_A = 0, PIN_B = 1, PIN_C = 2;
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
const double intMax = 2147483647.0, intMin = -2147483648.0;

Value of(const Member& m, double v) { return {m.kind, v}; }

struct Case {
  const Member* m;
  double a, b;
  double c;  // the result
  bool sent; // differs from the 0 a new output holds, by the member's change test
};

// A and B arrive together in one group on a new instance.
const Case cases[] = {
    {&intAdder, 2, 3, 5, true},
    {&intAdder, -7, 3, -4, true},
    {&intAdder, intMax, 1, intMin, true},
    {&intAdder, intMin, -1, intMax, true},
    {&intAdder, intMax, intMax, -2, true},
    {&intAdder, 5, -5, 0, false},
    {&intMult, 6, -7, -42, true},
    {&intMult, 65536, 65536, 0, false},
    {&intMult, intMin, -1, intMin, true},
    {&intMult, 46341, 46341, -2147479015, true},
    {&intMult, intMax, intMax, 1, true},
    {&floatAdder, 1.5, 2.25, 3.75, true},
    {&floatAdder, FLT_MAX, FLT_MAX, inf, true},
    {&floatAdder, -FLT_MAX, -FLT_MAX, -inf, true},
    {&floatAdder, inf, -inf, nan, false},
    {&floatAdder, nan, 1, nan, false},
    {&floatAdder, -0.0, 0.0, 0.0, false},
    {&floatMult, -2, 3.5, -7, true},
    {&floatMult, FLT_MAX, 2, inf, true},
    {&floatMult, 0, inf, nan, true},
    {&floatMult, nan, 0, nan, true},
    {&floatMult, -1, 0, -0.0, false},
    {&floatPower, -3, 2, 0, false},
    {&floatPower, 0, 0, 1, true},
    {&floatPower, 0, -1, inf, true},
    {&floatPower, -3, -1, inf, true},
    {&floatPower, -0.0, -1, -inf, true},
    {&floatPower, 2, 200, inf, true},
    {&floatPower, 9, 0.5, 3, true},
    {&floatPower, 4, -0.5, 0.5, true},
    {&floatPower, 2, 0.5, 1.41421353816986083984375, true},
    // Just above halfway between two floats: a double power half an ulp low rounds down.
    {&floatPower, 3.8089113235473633, 4.756709098815918, 579.0296020507812, true},
    {&floatPower, 1e-30, -2, inf, true},
    {&floatPower, nan, 0, 1, true},
    {&floatPower, nan, 2, nan, true},
    {&floatPower, 2, nan, nan, true},
};

TEST(Arithmetic, ResultsOfBothInputsInOneGroup) {
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.m->deliverable) + " " + show(of(*k.m, k.a)) + ", " +
                 show(of(*k.m, k.b)));
    Control c(k.m->deliverable, k.m->id);
    auto sent = c.set({{PIN_A, of(*k.m, k.a)}, {PIN_B, of(*k.m, k.b)}}, 9);
    if (k.sent) {
      ASSERT_EQ(1u, sent.size());
      EXPECT_EQ(PIN_C, sent[0].pinId);
      EXPECT_EQ(9, sent[0].position);
      EXPECT_TRUE(carries(sent[0], of(*k.m, k.c))) << show(sent[0]);
    } else {
      EXPECT_TRUE(sent.empty()) << show(sent[0]);
    }
    // What C holds now: the result when it was sent, else still the 0 of a new output.
    auto held = c.held();
    ASSERT_EQ(1u, held.size());
    EXPECT_TRUE(carries(held[0], of(*k.m, k.sent ? k.c : 0.0))) << show(held[0]);
  }
}

TEST(Arithmetic, NanCountsAsUnchangedOnlyForTheFloatAdder) {
  // A held result, then inputs whose result is NaN, then another value event while it stays NaN.
  struct Row {
    const Member* m;
    double a, b;       // a finite result r
    double nanA, nanB; // then a NaN result
    bool nanSent;
  } rows[] = {
      {&floatAdder, 1, 2, inf, -inf, false},
      {&floatMult, 1, 2, 0, inf, true},
      {&floatPower, 2, 2, nan, 1, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.m->deliverable);
    Control c(r.m->deliverable, r.m->id);
    ASSERT_EQ(1u, c.set({{PIN_A, f32(r.a)}, {PIN_B, f32(r.b)}}).size());
    auto first = c.set({{PIN_A, f32(r.nanA)}, {PIN_B, f32(r.nanB)}}, 3);
    auto again = c.set({{PIN_A, f32(r.nanA)}}, 20);
    auto held = c.held();
    ASSERT_EQ(1u, held.size());
    if (r.nanSent) {
      ASSERT_EQ(1u, first.size());
      EXPECT_TRUE(carries(first[0], f32(nan)));
      EXPECT_EQ(3, first[0].position);
      ASSERT_EQ(1u, again.size()) << "a NaN result is sent on every run";
      EXPECT_TRUE(carries(again[0], f32(nan)));
      EXPECT_EQ(20, again[0].position);
      EXPECT_TRUE(carries(held[0], f32(nan)));
    } else {
      EXPECT_TRUE(first.empty());
      EXPECT_TRUE(again.empty());
      EXPECT_TRUE(carries(held[0], f32(3))) << "C keeps the value it had";
    }
  }
  // The float adder's C picks up again with the next finite sum.
  Control c(floatAdder.deliverable, floatAdder.id);
  c.set({{PIN_A, f32(inf)}, {PIN_B, f32(-inf)}});
  auto next = c.set({{PIN_B, f32(1)}});
  ASSERT_EQ(1u, next.size());
  EXPECT_TRUE(carries(next[0], f32(inf)));
}

TEST(Arithmetic, OneOutputEventPerTimeStampGroup) {
  // Group 1 at 2: A twice (the last one counts) and B. Group 2 at 7: A alone. Group 3 at 30: B
  // again with the value it holds.
  struct Row {
    const Member* m;
    double a1, a2, b, a3;
    double r1, r2;
  } rows[] = {
      {&intAdder, 100, 5, 7, -1, 12, 6},
      {&intMult, 100, 3, 4, 5, 12, 20},
      {&floatAdder, 100, 0.5, 0.25, 2, 0.75, 2.25},
      {&floatMult, 100, 3, 0.5, -4, 1.5, -2},
      {&floatPower, 100, 9, 0.5, 16, 3, 4},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.m->deliverable);
    Control c(r.m->deliverable, r.m->id);
    EventList events;
    addValue(events, 2, PIN_A, of(*r.m, r.a1));
    addValue(events, 2, PIN_B, of(*r.m, r.b));
    addValue(events, 2, PIN_A, of(*r.m, r.a2));
    addValue(events, 7, PIN_A, of(*r.m, r.a3));
    addValue(events, 30, PIN_B, of(*r.m, r.b));
    auto sent = valuesOf(c.run(events));
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(2, sent[0].position);
    EXPECT_TRUE(carries(sent[0], of(*r.m, r.r1))) << show(sent[0]);
    EXPECT_EQ(7, sent[1].position);
    EXPECT_TRUE(carries(sent[1], of(*r.m, r.r2))) << show(sent[1]);
  }
}

TEST(Arithmetic, AnUnchangedResultSendsNothing) {
  // After a first result: A again with the value it holds, then both inputs changed to values
  // giving the same result.
  struct Row {
    const Member* m;
    double a, b, a2, b2;
  } rows[] = {
      {&intAdder, 2, 3, 4, 1},    {&intMult, 2, 6, -3, -4},     {&floatAdder, 1, 2, 2, 1},
      {&floatMult, 2, 3, -6, -1}, {&floatPower, 2, 2, 16, 0.5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.m->deliverable);
    Control c(r.m->deliverable, r.m->id);
    ASSERT_EQ(1u, c.set({{PIN_A, of(*r.m, r.a)}, {PIN_B, of(*r.m, r.b)}}).size());
    EXPECT_TRUE(c.set({{PIN_A, of(*r.m, r.a)}}).empty());
    EXPECT_TRUE(c.set({{PIN_A, of(*r.m, r.a2)}, {PIN_B, of(*r.m, r.b2)}}).empty());
  }
}

TEST(Arithmetic, SleepsBetweenEvents) {
  // No routine of their own: every block ends with a sleep request, with or without events.
  for (const Member* m : members) {
    SCOPED_TRACE(m->deliverable);
    Control c(m->deliverable, m->id);
    EventList events;
    addValue(events, 0, PIN_A, of(*m, 3));
    events.initialUpdate(5);
    const EventList* blocks[] = {&events, nullptr};
    for (const EventList* block : blocks) {
      c.module.process(64, block);
      auto messages = c.host.take();
      ASSERT_FALSE(messages.empty());
      EXPECT_EQ(HostMessage::Sleep, messages.back().kind);
      for (std::size_t i = 0; i + 1 < messages.size(); ++i)
        EXPECT_NE(HostMessage::Sleep, messages[i].kind);
    }
  }
}

} // namespace
