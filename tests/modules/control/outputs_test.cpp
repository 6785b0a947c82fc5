// What the eight control-rate modules share: the held output published on the initial update.
#include "control_rig.h"

using namespace control;

namespace {

struct Row {
  const char* deliverable;
  const char* id;
  std::int32_t out;
  Value zero;                                     // a new output's value
  std::vector<std::pair<std::int32_t, Value>> in; // inputs giving
  Value result;                                   // this result
};

const std::vector<Row>& rows() {
  static const std::vector<Row> r = {
      {"int_adder", "QEL Int Adder", 2, i32(0), {{0, i32(40)}, {1, i32(2)}}, i32(42)},
      {"int_mult", "QEL Int Mult", 2, i32(0), {{0, i32(-6)}, {1, i32(7)}}, i32(-42)},
      {"float_adder", "QEL Float Adder", 2, f32(0), {{0, f32(0.5)}, {1, f32(2)}}, f32(2.5)},
      {"float_mult", "QEL Float Mult", 2, f32(0), {{0, f32(0.5)}, {1, f32(-3)}}, f32(-1.5)},
      {"float_power", "QEL Float Power", 2, f32(0), {{0, f32(2)}, {1, f32(0)}}, f32(1)},
      {"bool_and_gate",
       "QEL Bool AND Gate",
       2,
       flag(false),
       {{0, flag(true)}, {1, flag(true)}},
       flag(true)},
      {"bool_or_gate", "QEL Bool OR Gate", 2, flag(false), {{1, flag(true)}}, flag(true)},
      {"float_switch", "QEL Float Switch", 0, f32(0), {{1, flag(true)}, {2, f32(1)}}, f32(1)},
  };
  return r;
}

TEST(ControlOutputs, InitialUpdatePublishesTheHeldValue) {
  for (const Row& r : rows()) {
    SCOPED_TRACE(r.deliverable);
    Control c(r.deliverable, r.id);
    // Before any value event: the value a new output holds, at the update's time stamp.
    EventList first;
    first.initialUpdate(6);
    auto sent = valuesOf(c.run(first));
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(r.out, sent[0].pinId);
    EXPECT_EQ(6, sent[0].position);
    EXPECT_TRUE(carries(sent[0], r.zero)) << show(sent[0]);

    // In the same group as the first value events: the held value, then the new result.
    Control d(r.deliverable, r.id);
    EventList together;
    together.initialUpdate(3);
    for (const auto& [pin, v] : r.in)
      addValue(together, 3, pin, v);
    sent = valuesOf(d.run(together));
    ASSERT_EQ(2u, sent.size());
    EXPECT_TRUE(carries(sent[0], r.zero)) << show(sent[0]);
    EXPECT_TRUE(carries(sent[1], r.result)) << show(sent[1]);

    // Later: the result held, sent again although it did not change.
    for (int i = 0; i < 2; ++i) {
      sent = d.held();
      ASSERT_EQ(1u, sent.size());
      EXPECT_EQ(r.out, sent[0].pinId);
      EXPECT_TRUE(carries(sent[0], r.result)) << show(sent[0]);
    }
  }
}

} // namespace
