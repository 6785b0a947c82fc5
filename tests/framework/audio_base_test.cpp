// The audio module base seen from the host: block splitting, the three delivery passes, routine
// choice and the sleep mechanism, driven through processBlock on the probe fixture.
#include "alloc_counter.h"
#include "test_support.h"

using namespace tessel;
using namespace probe;
using host::EventList;
using host::HostMessage;
using test::Seen;

namespace {

// A call is compared as three plain numbers. Where an entry has no sample count or position, the
// field holds -1, so a notification can't equal a routine call.
struct Call {
  std::int32_t kind, start, frames;
  bool operator==(const Call& o) const {
    return kind == o.kind && start == o.start && frames == o.frames;
  }
};
// Failed comparisons print calls through this operator. It sits in the same namespace as Call,
// which is how argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << "{" << c.kind << ", " << c.start << ", " << c.frames << "}";
}

const Call A(int s, int n) { return {TRACE_ROUTINE_A, s, n}; }
const Call B(int s, int n) { return {TRACE_ROUTINE_B, s, n}; }
const Call CHANGED(int pos) { return {TRACE_PINS_CHANGED, pos, -1}; }
const Call HANDLER() { return {TRACE_HANDLER, -1, -1}; }
// A sleep request reaches the host as its own message and not as a trace, so it has no trace kind
// and takes -1 as its kind.
const Call SLEEP() { return {-1, -1, -1}; }

// Routine calls, pins-changed and handler notifications and sleep requests, in order.
std::vector<Call> calls(const std::vector<HostMessage>& messages) {
  std::vector<Call> out;
  for (const Seen& s : test::decode(messages)) {
    if (s.kind == Seen::Sleep) out.push_back(SLEEP());
    // A sleep message has already been added one line up; from here on only trace records count,
    // since the other messages carry no trace to read.
    if (s.kind != Seen::Trace) continue;
    const auto& t = s.trace;
    // For routine traces, a is the first sample and b the number of samples. For a pins-changed
    // trace, a is the block position.
    if (t.kind == TRACE_ROUTINE_A || t.kind == TRACE_ROUTINE_B) out.push_back({t.kind, t.a, t.b});
    if (t.kind == TRACE_PINS_CHANGED) out.push_back(CHANGED(t.a));
    if (t.kind == TRACE_HANDLER) out.push_back(HANDLER());
  }
  return out;
}

class AudioBase : public testing::Test {
protected:
  // The test framework builds a new fixture for each test, so each one starts with a newly
  // constructed module: pre-sleep, countdown 0, idle routine.
  test::ProbeRig rig;
  // One block that runs the commands at time stamps 0, 1, 2 ...; its messages are dropped.
  void prepare(std::initializer_list<std::int32_t> commands, bool streamIn = false) {
    EventList ev;
    if (streamIn) ev.streaming(0, PIN_IN, true);
    // Each command gets its own time stamp and so its own group; the second command finds the
    // first one already applied. The streaming start shares stamp 0 with the first command but is
    // listed before it.
    std::int32_t t = 0;
    for (auto c : commands)
      ev.value(t++, PIN_COMMAND, c);
    rig.probe.process(64, ev);
    rig.host.take();
  }
  std::vector<Call> block(int count, const EventList* ev = nullptr) {
    rig.probe.process(count, ev);
    return calls(rig.host.take());
  }
  std::vector<Call> block(int count, const EventList& ev) { return block(count, &ev); }
};

TEST_F(AudioBase, ABlockWithoutEventsIsOneRoutineCall) {
  // Staying awake matters here: without it nothing streams, the countdown is 0, and the block
  // would end in a sleep request with no routine call.
  prepare({CMD_ROUTINE_A, CMD_STAY_AWAKE});
  EXPECT_EQ(std::vector<Call>{A(0, 64)}, block(64));
  for (int i = 0; i < 64; ++i)
    rig.in[i] = float(i);
  block(64);
  // in[10] is 10 and 11 is expected, so the routine has really written the output; an untouched or
  // merely copied buffer would fail.
  EXPECT_EQ(11.0f, rig.out[10]);
}

TEST_F(AudioBase, BlocksWithoutEventsFollowEveryChangeOfRoutine) {
  prepare({CMD_ROUTINE_A, CMD_STAY_AWAKE});
  EXPECT_EQ(std::vector<Call>{A(0, 64)}, block(64));
  EventList toB, toA;
  toB.value(8, PIN_COMMAND, CMD_ROUTINE_B);
  toA.value(0, PIN_COMMAND, CMD_ROUTINE_A);
  // The module is awake, so setProcessRoutine replaces the active routine as well as the stored
  // one. The switch takes effect at sample 8, and 8 + 56 gives the full 64.
  EXPECT_EQ((std::vector<Call>{A(0, 8), CHANGED(8), B(8, 56)}), block(64, toB));
  EXPECT_EQ(std::vector<Call>{B(0, 32)}, block(32));
  EXPECT_EQ(std::vector<Call>{B(0, 32)}, block(32));
  // With an event at position 0 there are no samples before it, and no call of length 0 appears
  // for the old routine.
  EXPECT_EQ((std::vector<Call>{CHANGED(0), A(0, 16)}), block(16, toA));
  EXPECT_EQ(std::vector<Call>{A(0, 16)}, block(16));
  // Asleep, then awake again: the wake-up hands over inside the pre-sleep routine's call.
  EventList sleep, wake;
  sleep.value(0, PIN_COMMAND, CMD_ALLOW_SLEEP);
  wake.value(0, PIN_COMMAND, CMD_STAY_AWAKE);
  // allowSleep(true) enters pre-sleep with the countdown still 0, so no sample runs. The call
  // covers 0 to 64, the end of the block, and therefore asks for sleep.
  EXPECT_EQ((std::vector<Call>{CHANGED(0), SLEEP()}), block(64, sleep));
  // Nothing in the module remembers that sleep was already requested: each further block run in
  // this state requests it again.
  EXPECT_EQ(std::vector<Call>{SLEEP()}, block(64));
  // allowSleep(false) changes only the mode. The pre-sleep routine is still active, finds that it
  // may no longer sleep, installs the module's routine and passes it the same 64 samples.
  EXPECT_EQ((std::vector<Call>{CHANGED(0), A(0, 64)}), block(64, wake));
  EXPECT_EQ(std::vector<Call>{A(0, 64)}, block(64));
}

TEST_F(AudioBase, AVirtualRoutineRunsItsOverrideInEveryBlock) {
  // The routine is stored as a pointer to member. Calling a virtual function through one
  // dispatches on the object's real type, so the traces expected below are those of routine A.
  prepare({CMD_ROUTINE_VIRTUAL, CMD_STAY_AWAKE});
  EXPECT_EQ(std::vector<Call>{A(0, 64)}, block(64));
  EXPECT_EQ(std::vector<Call>{A(0, 16)}, block(16));
  EventList ev;
  ev.value(5, PIN_FLOAT_IN, 1.0f);
  EXPECT_EQ((std::vector<Call>{A(0, 5), HANDLER(), CHANGED(5), A(5, 59)}), block(64, ev));
}

TEST_F(AudioBase, BlocksSplitAtEventTimeStampsWithHandlersBeforeTheSamples) {
  prepare({CMD_ROUTINE_A, CMD_STAY_AWAKE});
  EventList ev;
  ev.value(0, PIN_FLOAT_IN, 1.0f).value(10, PIN_FLOAT_IN, 2.0f);
  // The event at 0 is handled before any sample runs, and the one at 10 after exactly ten samples.
  // For each stamp the pin's handler comes before the general notification.
  EXPECT_EQ((std::vector<Call>{HANDLER(), CHANGED(0), A(0, 10), HANDLER(), CHANGED(10), A(10, 54)}),
            block(64, ev));
}

TEST_F(AudioBase, OneNotificationPerTimeStampGroupWithFlagsUntilTheGroupEnds) {
  prepare({CMD_ROUTINE_A, CMD_STAY_AWAKE});
  EventList ev;
  ev.value(5, PIN_FLOAT_IN, 1.0f).value(5, PIN_BOOL_IN, true).streaming(5, PIN_IN2, true);
  rig.probe.process(64, ev);
  auto tr = test::traces(rig.host.take());
  std::vector<TraceRecord> notes;
  for (auto& t : tr)
    if (t.kind == TRACE_PINS_CHANGED || t.kind == TRACE_HANDLER) notes.push_back(t);
  // Three events share stamp 5 but yield one pins-changed record; the other record is the
  // handler's.
  ASSERT_EQ(2u, notes.size());
  EXPECT_EQ(TRACE_HANDLER, notes[0].kind);
  EXPECT_EQ(1 << PIN_FLOAT_IN, notes[0].b) << "the handler runs after all values are stored";
  // The mask has one bit for each pin id. A streaming change sets its pin's bit just as a new
  // value does, so all three pins of the group show up.
  EXPECT_EQ((1 << PIN_FLOAT_IN) | (1 << PIN_BOOL_IN) | (1 << PIN_IN2), notes[1].b);
  // Flags are cleared after the group: the next group sees only its own pin.
  EventList next;
  next.value(3, PIN_COMMAND, 0);
  rig.probe.process(64, next);
  auto t2 = test::traces(rig.host.take(), TRACE_PINS_CHANGED);
  ASSERT_EQ(1u, t2.size());
  EXPECT_EQ(1 << PIN_COMMAND, t2[0].b);
}

TEST_F(AudioBase, MidiAndInitialUpdateGroupsDoNotNotify) {
  prepare({});
  EventList ev;
  ev.midi(3, PIN_MIDI_IN, {0x90, 60, 100}).midi(7, PIN_MIDI_IN, {0xF0, 1, 2, 3, 4, 5, 0xF7});
  ev.initialUpdate(9);
  rig.probe.process(64, ev);
  auto seen = test::decode(rig.host.take());
  std::vector<TraceRecord> tr;
  std::vector<Seen> published;
  for (auto& s : seen) {
    if (s.kind == Seen::Trace) tr.push_back(s.trace);
    if (s.kind == Seen::Value || s.kind == Seen::Streaming) published.push_back(s);
  }
  // Two MIDI traces and one initial update: a pins-changed record for any of the three groups
  // would raise the count.
  ASSERT_EQ(3u, tr.size());
  EXPECT_EQ(TRACE_MIDI, tr[0].kind);
  // b is the number of bytes delivered and c the first of them. The lengths 3 and 7 happen to
  // equal the time stamps of the two events.
  EXPECT_EQ(3, tr[0].b);
  EXPECT_EQ(0x90, tr[0].c);
  EXPECT_EQ(7, tr[1].b) << "a long payload comes through extraData";
  EXPECT_EQ(0xF0, tr[1].c);
  EXPECT_EQ(TRACE_INITIAL_UPDATE, tr[2].kind);
  // Outputs publish in ascending id order at the group's time stamp; the MIDI output does not.
  ASSERT_EQ(4u, published.size());
  EXPECT_EQ(Seen::Streaming, published[0].kind);
  EXPECT_EQ(PIN_OUT, published[0].pinId);
  EXPECT_TRUE(published[0].message.streaming);
  EXPECT_EQ(PIN_INT_OUT, published[1].pinId);
  EXPECT_EQ(PIN_FLOAT_OUT, published[2].pinId);
  EXPECT_EQ(PIN_BOOL_OUT, published[3].pinId);
  EXPECT_EQ(1u, published[3].message.bytes.size());
  for (auto& p : published)
    EXPECT_EQ(9, p.position);
}

TEST_F(AudioBase, EventsForUnboundIdsAndUnknownTypesAreSkipped) {
  prepare({CMD_ROUTINE_A, CMD_STAY_AWAKE});
  EventList ev;
  ev.value(4, 77, 1.0f).raw(6, 99, PIN_FLOAT_IN, {1, 2, 3, 4}).raw(8, 105, PIN_COMMAND, {});
  ev.value(8, PIN_OUT, 5.0f); // outputs take no events
  // Stamp 6 holds only a record of unknown type. It still splits the run into A(4, 2) and A(6, 2),
  // but no notification appears between them. At 8, the value sent to an output pin is enough for
  // one.
  auto c = block(64, ev);
  // The value record for id 77 still makes its group a changing one.
  EXPECT_EQ((std::vector<Call>{A(0, 4), CHANGED(4), A(4, 2), A(6, 2), CHANGED(8), A(8, 56)}), c);
}

TEST_F(AudioBase, ANewModuleSleepsAtTheEndOfItsFirstBlock) {
  // Construction leaves the countdown at 0 in automatic mode with no pin streaming, so the first
  // call runs nothing and requests sleep at once.
  EXPECT_EQ(std::vector<Call>{SLEEP()}, block(64));
  EventList ev;
  ev.value(5, PIN_FLOAT_IN, 1.0f);
  // Events are still delivered to a sleeping module. The call for samples 0 to 4 ends at 5 and not
  // at 32, so it makes no request; only the call that reaches the block end does.
  EXPECT_EQ((std::vector<Call>{HANDLER(), CHANGED(5), SLEEP()}), block(32, ev));
}

TEST_F(AudioBase, OneMoreBlockLengthAfterEverythingStopsStreaming) {
  prepare({CMD_ROUTINE_A}, true);
  EventList stop;
  // The order within the group is harmless here: the input stop brings the streaming count to 0,
  // and the output's declaration sets the countdown to the block length of 64.
  stop.streaming(16, PIN_IN, false).value(16, PIN_COMMAND, CMD_OUT_STATIC);
  EXPECT_EQ((std::vector<Call>{A(0, 16), CHANGED(16), A(16, 48)}), block(64, stop));
  // The block before used 48 of the 64 countdown samples. The remaining 16 run here, then the loop
  // goes round again with countdown 0 and 48 frames left, reaches the block end and requests
  // sleep.
  EXPECT_EQ((std::vector<Call>{A(0, 16), SLEEP()}), block(64));
  EXPECT_EQ(std::vector<Call>{SLEEP()}, block(64)) << "asleep: nothing runs";
}

TEST_F(AudioBase, AStreamingStartBeforeTheCountdownEndsWakesTheModule) {
  prepare({CMD_ROUTINE_A}, true);
  EventList stop;
  stop.streaming(16, PIN_IN, false).value(16, PIN_COMMAND, CMD_OUT_STATIC);
  block(64, stop);
  EventList start;
  start.streaming(8, PIN_IN, true);
  // Of the 16 samples left on the countdown, 8 run before the input starts again. From there the
  // module's routine is active directly, and the 8 still on the countdown no longer limit it.
  EXPECT_EQ((std::vector<Call>{A(0, 8), CHANGED(8), A(8, 56)}), block(64, start));
  EXPECT_EQ(std::vector<Call>{A(0, 64)}, block(64));
}

TEST_F(AudioBase, AStreamingStopAloneKeepsTheCountdown) {
  prepare({CMD_ROUTINE_A}, true);
  EventList stop;
  stop.streaming(16, PIN_IN, false);
  // Countdown 0: samples from the stop on are not processed, and the block ends in sleep.
  EXPECT_EQ((std::vector<Call>{A(0, 16), CHANGED(16), SLEEP()}), block(64, stop));
}

TEST_F(AudioBase, StayingAwakeHandsOverToTheModuleRoutine) {
  prepare({CMD_ROUTINE_A});
  // Choosing a routine during pre-sleep only stores it. With nothing streaming and the countdown
  // at 0, routine A does not run yet.
  EXPECT_EQ(std::vector<Call>{SLEEP()}, block(64));
  EventList ev;
  ev.value(20, PIN_COMMAND, CMD_STAY_AWAKE);
  // Samples 0 to 19 are skipped, since the mode changes only at 20. The call that starts there
  // covers 44 samples and hands all of them to routine A.
  EXPECT_EQ((std::vector<Call>{CHANGED(20), A(20, 44)}), block(64, ev));
}

TEST_F(AudioBase, AllowSleepPutsAStreamingModuleToSleep) {
  prepare({CMD_ROUTINE_A}, true);
  EventList ev;
  // Pre-sleep at once, with the countdown still 0: nothing runs until an output restarts it.
  ev.value(0, PIN_COMMAND, CMD_ALLOW_SLEEP).value(10, PIN_COMMAND, CMD_OUT_STATIC);
  ev.streaming(20, PIN_IN2, true); // once the module chose to sleep, streaming does not wake it
  // The output's declaration at 10 sets the countdown to 64. Ten samples bring it to 54 and the
  // next 44 to 10, which are the ten that run in the following block. The streaming start at 20
  // neither wakes the module nor restarts the countdown.
  EXPECT_EQ((std::vector<Call>{CHANGED(0), CHANGED(10), A(10, 10), CHANGED(20), A(20, 44)}),
            block(64, ev));
  EXPECT_EQ((std::vector<Call>{A(0, 10), SLEEP()}), block(64)) << "64 samples, then sleep";
}

TEST_F(AudioBase, ARoutineChosenDuringPreSleepRunsTheCountdown) {
  EventList ev;
  ev.value(0, PIN_COMMAND, CMD_ROUTINE_A)
      .value(1, PIN_COMMAND, CMD_OUT_STATIC)
      .value(10, PIN_COMMAND, CMD_ROUTINE_B);
  // Routine A is stored at 0 but first runs at 1, when the countdown becomes 64. A takes 9 samples
  // and leaves 55; B replaces it without touching the countdown and takes 54, leaving 1 for the
  // next block.
  EXPECT_EQ((std::vector<Call>{CHANGED(0), CHANGED(1), A(1, 9), CHANGED(10), B(10, 54)}),
            block(64, ev));
  EXPECT_EQ((std::vector<Call>{B(0, 1), SLEEP()}), block(64));
}

TEST_F(AudioBase, BlockPositionCarriesIntoABlockWithoutEvents) {
  prepare({CMD_ROUTINE_A, CMD_STAY_AWAKE});
  EventList ev;
  ev.value(37, PIN_FLOAT_IN, 1.0f);
  rig.probe.process(64, ev);
  rig.host.take();
  rig.probe.process(64);
  auto m = rig.host.take();
  // One message means one routine call for the whole block, so the position checked next is that
  // of this call.
  ASSERT_EQ(1u, m.size());
  EXPECT_EQ(37, m[0].position) << "the routine's trace goes out at blockPos_";
}

// Lists that break the host's rules: every sample of the block is processed exactly once, in
// order, and events are delivered at positions inside the block.
struct BadList {
  const char* what;
  // Stamps are added in exactly this order, unsorted; the disorder is part of the case.
  std::vector<std::int32_t> stamps;
  std::vector<Call> expected;
};

class BrokenEventLists : public testing::TestWithParam<BadList> {};

TEST_P(BrokenEventLists, NeverProcessOutsideTheBlock) {
  test::ProbeRig rig;
  EventList prep;
  prep.value(0, PIN_COMMAND, CMD_ROUTINE_A).value(1, PIN_COMMAND, CMD_STAY_AWAKE);
  rig.probe.process(64, prep);
  rig.host.take();
  EventList ev;
  // Each event's value is its own time stamp, so the list needs no separate values.
  for (auto t : GetParam().stamps)
    ev.value(t, PIN_FLOAT_IN, float(t));
  rig.probe.process(64, ev);
  // Handler entries are left out so that the rows need to list only the splits and the
  // pins-changed notifications.
  std::vector<Call> c;
  for (auto& x : calls(rig.host.take()))
    if (x.kind != TRACE_HANDLER) c.push_back(x);
  EXPECT_EQ(GetParam().expected, c) << GetParam().what;
}

// A stamp behind the current position is delivered at that position, and one at or past the end at
// the last sample, 63. So 10 after 30 gives a second notification at 30, and 100 gives A(0, 63)
// and then A(63, 1). The two equal stamps of 64 form one group. The extreme integers in the last
// row must reach the same limits without overflowing on the way.
INSTANTIATE_TEST_SUITE_P(
    AudioBase, BrokenEventLists,
    testing::Values(
        BadList{"out of order", {30, 10}, {A(0, 30), CHANGED(30), CHANGED(30), A(30, 34)}},
        BadList{"past the end", {100}, {A(0, 63), CHANGED(63), A(63, 1)}},
        BadList{"at the end", {64, 64}, {A(0, 63), CHANGED(63), A(63, 1)}},
        BadList{"negative", {-5, 3}, {CHANGED(0), A(0, 3), CHANGED(3), A(3, 61)}},
        BadList{"very negative then late",
                {-2147483647 - 1, 2147483647},
                {CHANGED(0), A(0, 63), CHANGED(63), A(63, 1)}}));

TEST(AudioBaseInput, PayloadsThatDoNotFitAreNotStored) {
  test::ProbeRig rig;
  // Sends the events in one block, then a command in a second block that copies the input to the
  // float output if the two differ. The result is the value sent, or -999 when nothing was sent.
  auto readBack = [&](const EventList& ev) {
    rig.probe.process(64, ev);
    rig.host.take();
    EventList assign;
    assign.value(0, PIN_COMMAND, CMD_ASSIGN_NOT_EQUAL);
    rig.probe.process(64, assign);
    auto m = rig.host.take();
    for (auto& x : m)
      if (x.pinId == PIN_FLOAT_OUT) return x.asFloat();
    return -999.0f;
  };
  // This case shows that the read-back works, and it leaves 2.5 on both pins. If a later payload
  // were stored, the input would differ from the output and be sent.
  EventList good;
  good.value(0, PIN_FLOAT_IN, 2.5f);
  EXPECT_EQ(2.5f, readBack(good));
  EventList shortPayload;
  shortPayload.raw(0, EVENT_PIN_VALUE, PIN_FLOAT_IN, {0, 0});
  EXPECT_EQ(-999.0f, readBack(shortPayload)) << "value unchanged, so nothing is sent";
  // Zero initialisation leaves extraData null, so the size claimed below has no memory behind it.
  MpEventRecord huge{};
  huge.eventType = EVENT_PIN_VALUE;
  huge.pinId = PIN_FLOAT_IN;
  huge.dataSize = 1 << 30; // claims a gigabyte with no extraData
  EventList hugeList;
  hugeList.record(huge);
  EXPECT_EQ(-999.0f, readBack(hugeList));
  MpEventRecord negative = huge;
  negative.dataSize = -4;
  EventList negativeList;
  negativeList.record(negative);
  EXPECT_EQ(-999.0f, readBack(negativeList));
}

TEST(AudioBaseInput, InlineMidiNeverReadsPastTheRecord) {
  test::ProbeRig rig;
  MpEventRecord r{};
  r.timeStamp = 0;
  r.eventType = EVENT_MIDI;
  r.pinId = PIN_MIDI_IN;
  r.dataSize = 100000;
  r.inlineData[0] = 0x80;
  EventList ev;
  ev.record(r);
  rig.probe.process(64, ev);
  auto tr = test::traces(rig.host.take(), TRACE_MIDI);
  ASSERT_EQ(1u, tr.size());
  // extraData is null, so the bytes come from the record itself, and the claimed 100000 is cut to
  // the 4 bytes expected here.
  EXPECT_EQ(4, tr[0].b);
  EXPECT_EQ(0x80, tr[0].c);
}

TEST(AudioBaseInput, BuffersForUnknownIdsAndEmptyBlocksAreHarmless) {
  test::ProbeRig rig;
  float spare[4] = {};
  EXPECT_EQ(mp::MP_RESULT_OK, rig.probe.attach(1234, spare));
  EXPECT_EQ(mp::MP_RESULT_OK, rig.probe.attach(PIN_COMMAND, spare)) << "control pins ignore it";
  EventList ev;
  ev.value(0, PIN_COMMAND, CMD_ROUTINE_A).value(0, 1234, 1.0f);
  // The list holds a routine change, yet with a block length of 0 or less no event is delivered
  // and no routine runs; the host must receive no message.
  rig.probe.process(0, ev);
  rig.probe.process(-3, nullptr);
  EXPECT_TRUE(rig.host.messages.empty()) << "an empty block touches nothing";
}

TEST(AudioBaseInput, ProcessBlockAllocatesNothing) {
  if (!host::AllocationCounter::available()) GTEST_SKIP() << "no allocation hook on this platform";
  test::ProbeRig rig;
  // With recording on, the host would store each message and its own allocations would be counted
  // as the module's.
  rig.host.record = false;
  EventList ev;
  ev.streaming(0, PIN_IN, true).value(0, PIN_COMMAND, CMD_ROUTINE_A);
  ev.value(3, PIN_FLOAT_IN, 1.0f).value(3, PIN_COMMAND, CMD_ASSIGN).midi(9, PIN_MIDI_IN, {1, 2, 3});
  ev.initialUpdate(10).streaming(20, PIN_IN, false).value(20, PIN_COMMAND, CMD_OUT_STATIC);
  // Only the blocks run inside the measured call; the event list is built beforehand because
  // building it may allocate. The first block delivers the events, the other two take the path
  // without any.
  long n = host::allocationsDuring([&] {
    rig.probe.process(64, ev);
    rig.probe.process(64);
    rig.probe.process(64);
  });
  EXPECT_EQ(0, n);
  // Guards against an empty success: zero allocations mean something only if the module sent
  // messages during the measurement.
  EXPECT_GT(rig.host.unrecorded, 5);
}

} // namespace
