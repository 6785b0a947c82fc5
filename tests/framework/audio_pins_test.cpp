// Audio-side pins: streaming bookkeeping, control values in and out, through the probe.
#include "test_support.h"

#include <cmath>
#include <limits>

using namespace tessel;
using namespace probe;
using host::EventList;
using host::HostMessage;

namespace {

// Each test gets its own rig and works the same way: queue timed events, process one block, take
// the messages the host received, and decode the trace records among them. The module keeps its
// pin values and streaming state from one run() to the next within a test, so later blocks depend
// on earlier ones.
class AudioPins : public testing::Test {
protected:
  test::ProbeRig rig;
  // Taking the host's messages empties its list, so each result holds what this one block sent.
  // Event times must lie below count.
  std::vector<HostMessage> run(const EventList& ev, int count = 64) {
    rig.probe.process(count, ev);
    return rig.host.take();
  }
  // The control inputs as the module reads them.
  TraceRecord report() {
    // Asking for a report is itself an event on the command pin, so it overwrites the command the
    // module held. In the record, a carries the float input's bits, b the bool input and c the
    // command input.
    EventList ev;
    ev.value(0, PIN_COMMAND, CMD_REPORT);
    auto t = test::traces(run(ev), TRACE_INPUTS);
    // With no trace the zeroed record comes back, which a test would read as zero inputs.
    return t.empty() ? TraceRecord{} : t.back();
  }
  std::vector<HostMessage> only(const std::vector<HostMessage>& m, std::int32_t pin) {
    std::vector<HostMessage> out;
    // Sleep messages are left out whatever pin id they hold, so they can't be taken for a message
    // of pin 0 or of another pin.
    for (auto& x : m)
      if (x.pinId == pin && x.kind != HostMessage::Sleep) out.push_back(x);
    return out;
  }
};

TEST_F(AudioPins, RepeatedStreamingStartsCountOnce) {
  EventList ev;
  ev.value(0, PIN_COMMAND, CMD_ROUTINE_A).streaming(0, PIN_IN, true).streaming(5, PIN_IN, true);
  ev.streaming(10, PIN_IN, false);
  // Events at 0, 5 and 10 form three groups, hence three pins-changed traces; changed[1] belongs
  // to the repeated start at 5.
  auto seen = run(ev);
  auto changed = test::traces(seen, TRACE_PINS_CHANGED);
  ASSERT_EQ(3u, changed.size());
  EXPECT_EQ(1 << PIN_IN, changed[1].b) << "the repeated start still flags the pin";
  // One stop balances both starts: the module stops at 10 and sleeps at the block end.
  auto routine = test::traces(seen, TRACE_ROUTINE_A);
  // The routine runs in the pieces between groups. Each trace gives the start in a and the length
  // in b, so their sum is where the piece ends, here 10.
  ASSERT_EQ(2u, routine.size());
  EXPECT_EQ(10, routine[1].a + routine[1].b);
  EXPECT_EQ(HostMessage::Sleep, seen.back().kind);
}

TEST_F(AudioPins, EveryStaticDeclarationIsSentAndRestartsTheCountdown) {
  EventList ev;
  // The static declaration at 1 begins the 64-sample countdown. Without the second one at 40 the
  // module would be asleep by 65, one sample into the next block.
  ev.value(0, PIN_COMMAND, CMD_ROUTINE_A).value(1, PIN_COMMAND, CMD_OUT_STATIC);
  ev.value(40, PIN_COMMAND, CMD_OUT_STATIC);
  auto m = run(ev);
  auto s = only(m, PIN_OUT);
  ASSERT_EQ(2u, s.size());
  EXPECT_EQ(HostMessage::Streaming, s[0].kind);
  EXPECT_FALSE(s[0].streaming);
  EXPECT_EQ(1, s[0].position);
  EXPECT_EQ(40, s[1].position);
  // 39 samples, then a fresh 64 from 40: 24 in this block, 40 in the next, then sleep.
  rig.probe.process(64);
  auto after = rig.host.take();
  auto routine = test::traces(after, TRACE_ROUTINE_A);
  ASSERT_EQ(1u, routine.size());
  EXPECT_EQ(0, routine[0].a);
  EXPECT_EQ(40, routine[0].b);
  EXPECT_EQ(HostMessage::Sleep, after.back().kind);
}

TEST_F(AudioPins, OutputStreamingCountsWithInputs) {
  EventList ev;
  ev.value(0, PIN_COMMAND, CMD_ROUTINE_A).value(0, PIN_COMMAND, CMD_ROUTINE_A);
  // Output pins may repeat a streaming declaration as well, and both messages reach the host,
  // unlike unchanged values.
  ev.value(2, PIN_COMMAND, CMD_OUT_STREAMING).value(4, PIN_COMMAND, CMD_OUT_STREAMING);
  ev.streaming(6, PIN_IN, true).streaming(8, PIN_IN, false);
  auto m = run(ev);
  auto s = only(m, PIN_OUT);
  ASSERT_EQ(2u, s.size());
  EXPECT_TRUE(s[0].streaming && s[1].streaming);
  // The output still streams after the input stops: awake to the end of the block.
  auto routine = test::traces(m, TRACE_ROUTINE_A);
  ASSERT_FALSE(routine.empty());
  EXPECT_EQ(64, routine.back().a + routine.back().b);
  EXPECT_NE(HostMessage::Sleep, m.back().kind);
}

struct BoolCase {
  std::vector<std::uint8_t> payload;
  bool expected;
};

TEST_F(AudioPins, BoolPayloadsOfOneOrFourBytes) {
  // Four bytes are read as one whole number, so {0, 0, 0, 1} is true. At other sizes the first
  // byte decides: {0, 1} is false and {7, 0, 0} true.
  const BoolCase cases[] = {{{2, 0, 0, 0}, true},  {{0}, false},         {{1}, true},
                            {{0, 0, 0, 0}, false}, {{0, 0, 0, 1}, true}, {{2}, true},
                            {{0, 1}, false},       {{7, 0, 0}, true}};
  for (const auto& c : cases) {
    EventList ev;
    // The pin is first set to the opposite value, so a payload that was ignored would show up as a
    // failure.
    ev.raw(0, EVENT_PIN_VALUE, PIN_BOOL_IN, {std::uint8_t(c.expected ? 0 : 1)});
    run(ev);
    EventList set;
    set.raw(0, EVENT_PIN_VALUE, PIN_BOOL_IN, c.payload);
    run(set);
    EXPECT_EQ(c.expected, report().b != 0) << "payload of " << c.payload.size() << " bytes";
  }
  // The last row left the input true, so the report must still give 1.
  EventList empty;
  empty.raw(0, EVENT_PIN_VALUE, PIN_BOOL_IN, {});
  run(empty);
  EXPECT_EQ(1, report().b) << "an empty payload leaves the value";
}

TEST_F(AudioPins, IntAndFloatInputsTakeTheirFourBytes) {
  EventList ev;
  ev.value(0, PIN_FLOAT_IN, -0.75f).value(0, PIN_COMMAND, 123456);
  run(ev);
  auto r = report();
  float f;
  // The trace fields are integers; copying the bits recovers the float exactly, with no
  // conversion.
  std::memcpy(&f, &r.a, 4);
  EXPECT_EQ(-0.75f, f);
  EXPECT_EQ(CMD_REPORT, r.c);
}

TEST_F(AudioPins, OutputsSendOnlyChangesAtTheGroupPosition) {
  EventList ev;
  // The inputs arrive at 0 but are copied to the outputs by the command at 12, so the messages
  // carry position 12. The float 3.0 becomes the int 3.
  ev.value(0, PIN_FLOAT_IN, 3.0f).value(0, PIN_BOOL_IN, true).value(12, PIN_COMMAND, CMD_ASSIGN);
  auto m = run(ev);
  ASSERT_EQ(1u, only(m, PIN_INT_OUT).size());
  EXPECT_EQ(3, only(m, PIN_INT_OUT)[0].asInt());
  EXPECT_EQ(12, only(m, PIN_INT_OUT)[0].position);
  EXPECT_EQ(3.0f, only(m, PIN_FLOAT_OUT)[0].asFloat());
  EXPECT_EQ(1u, only(m, PIN_BOOL_OUT)[0].bytes.size());
  EXPECT_TRUE(only(m, PIN_BOOL_OUT)[0].asBool());
  EventList again;
  again.value(5, PIN_COMMAND, CMD_ASSIGN);
  auto m2 = run(again);
  EXPECT_TRUE(only(m2, PIN_INT_OUT).empty() && only(m2, PIN_FLOAT_OUT).empty() &&
              only(m2, PIN_BOOL_OUT).empty())
      << "the same values again send nothing";
}

TEST_F(AudioPins, FloatNaNUnderBothChangeTests) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EventList ev;
  ev.value(0, PIN_FLOAT_IN, 2.0f).value(1, PIN_COMMAND, CMD_ASSIGN);
  run(ev);
  for (int i = 0; i < 2; ++i) {
    EventList n;
    // The output still holds 2 here: the plain assign doesn't count NaN as different, so neither
    // round sends it.
    n.value(0, PIN_FLOAT_IN, nan).value(1, PIN_COMMAND, CMD_ASSIGN);
    EXPECT_TRUE(only(run(n), PIN_FLOAT_OUT).empty()) << "assign: NaN is no change";
  }
  for (int i = 0; i < 2; ++i) {
    EventList n;
    // NaN differs even from itself under !=, so the second round sends again although the output
    // already holds NaN.
    n.value(0, PIN_FLOAT_IN, nan).value(1, PIN_COMMAND, CMD_ASSIGN_NOT_EQUAL);
    auto m = only(run(n), PIN_FLOAT_OUT);
    ASSERT_EQ(1u, m.size()) << "IEEE not-equal: NaN is sent every time";
    EXPECT_TRUE(std::isnan(m[0].asFloat()));
  }
  EventList zero;
  // The not-equal form is used to get from the NaN held to -0, since NaN differs from every number
  // under it.
  zero.value(0, PIN_FLOAT_IN, -0.0f).value(1, PIN_COMMAND, CMD_ASSIGN_NOT_EQUAL);
  run(zero);
  EventList plusZero;
  plusZero.value(0, PIN_FLOAT_IN, 0.0f).value(1, PIN_COMMAND, CMD_ASSIGN);
  EXPECT_TRUE(only(run(plusZero), PIN_FLOAT_OUT).empty()) << "0 and -0 compare equal";
}

TEST_F(AudioPins, ValueAtReadsTheSampleAtTheEventTimeStamp) {
  // A ramp gives each sample its own value, so a read at a wrong index shows: sample 17 holds 8.5.
  for (int i = 0; i < 64; ++i)
    rig.in[i] = 0.5f * float(i);
  EventList ev;
  ev.value(17, PIN_COMMAND, CMD_VALUE_AT);
  auto t = test::traces(run(ev), TRACE_VALUE_AT);
  ASSERT_EQ(1u, t.size());
  float v;
  std::memcpy(&v, &t[0].b, 4);
  EXPECT_EQ(8.5f, v);
}

TEST_F(AudioPins, MidiOutputSendsAtTheGivenOrTheGroupPosition) {
  EventList ev;
  ev.value(9, PIN_COMMAND, CMD_TRACE_AT_END);
  // The block is 32 samples long, so the position given explicitly, its last sample, is 31.
  auto m = only(run(ev, 32), PIN_TRACE);
  ASSERT_EQ(2u, m.size());
  EXPECT_EQ(9, m[0].position) << "the pins-changed trace, at the group";
  EXPECT_EQ(31, m[1].position);
}

} // namespace
