// The checked build stops on programming errors with the framework's texts; the unchecked
// build of the same module carries on.
#include "test_support.h"

#include <gmock/gmock.h>

#include <functional>

using namespace tessel;
using namespace probe;
using host::EventList;
using testing::HasSubstr;

namespace {

// One programming error: text is a part of the assertion message to look for, act commits the
// error on a fresh rig. uncheckedSurvives is false where the error would bring down a module built
// without checks, and the unchecked test then skips the row.
struct Misuse {
  const char* text;
  std::function<void(test::ProbeRig&)> act;
  bool uncheckedSurvives = true;
};

// Raw bytes are sent so that a row can give a pin a payload of the wrong size or an event a time
// outside the block.
void send(test::ProbeRig& rig, std::int32_t time, std::int32_t pin, std::vector<std::uint8_t> b,
          int count = 64) {
  EventList ev;
  ev.raw(time, EVENT_PIN_VALUE, pin, b);
  rig.probe.process(count, ev);
}

void command(test::ProbeRig& rig, std::int32_t cmd) { rig.command(cmd); }

std::vector<Misuse> misuses() {
  using R = test::ProbeRig;
  // The texts are matched as literal substrings of the assertion output, spelling and spacing
  // included. Rewording a check in the framework means changing its row here too.
  return {
      {"count > 0", [](R& r) { r.probe.process(0); }},
      {"next_event->timeStamp < count",
       [](R& r) {
         // Times in a block of 64 run from 0 to 63, so 64 is the first one refused.
         send(r, 64, PIN_FLOAT_IN, {0, 0, 0, 0});
       }},
      {"size == sizeof(T) && \"check pin datatype matches XML\"",
       [](R& r) {
         // Two bytes where a float needs four.
         send(r, 0, PIN_FLOAT_IN, {0, 0});
       }},
      {"false && \"illegal call on output pins\"",
       [](R& r) {
         send(r, 0, PIN_OUT, {0, 0, 0, 0});
       }},
      {"false && \"Control-rate pins_ don't have a buffer\"",
       [](R& r) { r.probe.attach(PIN_COMMAND, r.out.data()); }},
      {"false && \"MIDI pins_ don't have a buffer\"",
       [](R& r) { r.probe.attach(PIN_MIDI_IN, r.out.data()); }},
      {"e->eventType == EVENT_MIDI", [](R& r) { command(r, CMD_ROUTE_NON_MIDI); }},
      {"func != &MpBase::subProcessPreSleep", [](R& r) { command(r, CMD_ROUTINE_PRESLEEP); }},
      {"blockPosition >= 0 && blockPosition < plugin_->getBlockSize() && \"block posistion must "
       "be within current block\"",
       [](R& r) { command(r, CMD_STREAMING_PAST_BLOCK); }},
      {"bufferPos < plugin_->getBlockSize() && \"ERROR: Don't access past end of buffer\"",
       [](R& r) { command(r, CMD_VALUE_PAST_BLOCK); }, false},
      {"id_ != -1 && \"remember initializePin() in constructor?\"",
       [](R& r) { command(r, CMD_UNBOUND_VALUE); }},
      {"plugin_ && \"Don't forget initializePin() in your DSP class constructor for each pin\"",
       [](R& r) { command(r, CMD_UNBOUND_STREAMING); }, false},
      {"false && \"Audio-rate pins_ don't support setValueRaw\"",
       [](R& r) { command(r, CMD_AUDIO_SET_VALUE); }},
      {"Assertion `false' failed", [](R& r) { command(r, CMD_INPUT_PUBLISH); }},
      {"false && \"output pins don't need event handler\"",
       [](R& r) { command(r, CMD_OUTPUT_HANDLER); }},
      {"blockPosition >= -1 && \"MIDI Out pin can't use negative timestamps\"",
       [](R& r) { command(r, CMD_MIDI_NEGATIVE); }},
      {"id_ == -1 && \"pin initialized twice?\"",
       [](R& r) { host::AudioInstance twice(r.lib, u"QEL Test Twice", r.host); }},
  };
}

class Checks : public testing::TestWithParam<Misuse> {};

TEST_P(Checks, CheckedBuildStopsWithTheText) {
  // The threadsafe style starts the test program afresh for the child process, so the child
  // doesn't inherit a copy of threads and locks in mid-use.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Misuse& m = GetParam();
  // The rig is built inside the death statement, so loading the checked module, committing the
  // error and stopping all happen in the child. The parent matches what the child printed.
  EXPECT_DEATH(
      {
        test::ProbeRig rig("probe_checked");
        m.act(rig);
      },
      HasSubstr(m.text));
}

TEST_P(Checks, UncheckedBuildCarriesOn) {
  const Misuse& m = GetParam();
  if (!m.uncheckedSurvives) GTEST_SKIP() << "a module bug the unchecked build cannot survive";
  test::ProbeRig rig("probe");
  m.act(rig);
  // One more ordinary block shows that the module still processes after the error.
  rig.probe.process(64);
}

INSTANTIATE_TEST_SUITE_P(Framework, Checks, testing::ValuesIn(misuses()));

TEST(ChecksAtLoad, UnknownSubTypeStopsTheCheckedBuildWhileLoading) {
  // Loading is itself the statement that must die: the check fires while the library registers its
  // module, before a factory could be asked for anything.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(host::Library lib(test::fixture("bad_register_checked")),
               HasSubstr("subType == MP_SUB_TYPE_GUI"));
}

} // namespace
