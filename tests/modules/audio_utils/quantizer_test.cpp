// Quantizer: the grid of one tenth of "Step Size", its rounding points, the inputs that pass
// unchanged, and the audio-rate "Step Size" pin that is never read.
#include "audio_utils.h"

using namespace tessel;
using namespace audio_utils;
using host::EventList;
using host::HostMessage;

namespace {

constexpr int SIGNAL_IN = 0, STEP_AUDIO = 1, SIGNAL_OUT = 2, STEP_SIZE = 3;

TEST(Quantizer, RoundsToTheNearestTenthOfTheStepSize) {
  expectRows(QUANTIZER,
             {
                 {{0.234f}, 0.2f},
                 {{-0.26f}, -0.3f},
                 // The quotients land on 0.5 and 1.5 in single precision: halves to even.
                 {{0.05f}, 0},
                 {{0.15f}, 0.2f},
                 {{-0.05f}, 0},
                 // Just below 7.5, which single precision rounds to 7.5 before the rounding to 8.
                 {{0.75f}, 0.8f},
                 {{0}, 0},
                 {{1}, 1},
                 {{DENORMAL}, 0},
                 // Quotients beyond the 32-bit integer range: the grid is finer than the input's
                 // own resolution, so the input is already on it.
                 {{1e10f}, 1e10f},
                 {{-3e38f}, -3e38f},
                 {{INF}, INF},
                 {{-INF}, -INF},
                 {{NaN}, NaN},
             },
             1.0f);
  // A multiple of 0 is the integer 0, never a negative zero.
  EXPECT_EQ(0u, bits(render(QUANTIZER, {{-0.04f}}, 1.0f)[0]));
  expectRows(QUANTIZER, {{{0.7f}, 0.5f}, {{0.75f}, 1}, {{1.25f}, 1}, {{-0.75f}, -1}}, 5.0f);
}

TEST(Quantizer, StepSizesThatGiveNoGridPassTheInputUnchanged) {
  Random random(11);
  std::vector<float> in(512);
  for (float& v : in)
    v = random.sample();
  for (float step : {0.0f, -0.0f, NaN}) {
    std::vector<float> out = render(QUANTIZER, {in}, step);
    for (std::size_t i = 0; i < in.size(); ++i)
      ASSERT_EQ(bits(in[i]), bits(out[i])) << "Step Size " << step << ", sample " << i;
  }
  // A step so small that the quotients of all but the tiniest inputs leave the integer range.
  expectRows(QUANTIZER, {{{1}, 1}, {{-3}, -3}, {{1e-30f}, 1e-30f}, {{0}, 0}, {{INF}, INF}}, 1e-44f);
  // A negative step gives the grid of its magnitude.
  std::vector<float> positive = render(QUANTIZER, {in}, 1.0f);
  std::vector<float> negative = render(QUANTIZER, {in}, -1.0f);
  for (std::size_t i = 0; i < in.size(); ++i)
    EXPECT_TRUE(same(positive[i], negative[i])) << "sample " << i << ": " << in[i];
}

TEST(Quantizer, AStaticInputTakesANewStepForOneMoreBlock) {
  test::ModuleRig rig = makeRig(QUANTIZER);
  rig.fill(SIGNAL_IN, 0.234f);
  rig.process(64, EventList().streaming(0, SIGNAL_IN, false).value(0, STEP_SIZE, 1.0f));
  EXPECT_EQ(std::vector<float>(64, 0.2f),
            std::vector<float>(rig.buffer(SIGNAL_OUT), rig.buffer(SIGNAL_OUT) + 64));
  rig.host.take();
  rig.process(64, EventList().value(0, STEP_SIZE, 4.0f));
  EXPECT_EQ(std::vector<float>(64, 0.4f),
            std::vector<float>(rig.buffer(SIGNAL_OUT), rig.buffer(SIGNAL_OUT) + 64));
  std::vector<HostMessage> sent = rig.host.take();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(HostMessage::Streaming, sent[0].kind);
  EXPECT_FALSE(sent[0].streaming);
  EXPECT_EQ(HostMessage::Sleep, sent[1].kind);
}

// Two instances driven alike, one of them with the audio "Step Size" connected: random samples
// on it and streaming events for it at the time stamps of the other events.
TEST(Quantizer, TheAudioStepSizePinHasNoEffect) {
  test::ModuleRig plain = makeRig(QUANTIZER), connected = makeRig(QUANTIZER);
  struct Block {
    std::vector<std::pair<int, int>> signal; // (time, on) for Signal In
    std::vector<std::pair<int, float>> step; // (time, value) for the control Step Size
    std::vector<std::pair<int, int>> audioStep;
  };
  const std::vector<Block> blocks{
      {{}, {{0, 1.0f}}, {{0, 1}}}, // static input while the unread pin streams
      {{{5, 1}}, {}, {{5, 0}}},
      {{{20, 0}}, {}, {{20, 1}}}, // the input stops while the unread pin streams
      {},
      {{}, {{3, 4.0f}}, {{3, 0}}},
      {},
      {{{0, 1}}, {}, {{0, 1}}},
      {{{40, 0}}, {}, {}},
      {},
      {},
  };
  Random random(3);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    EventList ev, evConnected;
    // Walked by time stamp, so both lists are in the host's order.
    for (int t = 0; t < 64; ++t) {
      for (auto [time, on] : blocks[b].signal)
        if (time == t) {
          ev.streaming(t, SIGNAL_IN, on != 0);
          evConnected.streaming(t, SIGNAL_IN, on != 0);
        }
      for (auto [time, v] : blocks[b].step)
        if (time == t) {
          ev.value(t, STEP_SIZE, v);
          evConnected.value(t, STEP_SIZE, v);
        }
      for (auto [time, on] : blocks[b].audioStep)
        if (time == t) evConnected.streaming(t, STEP_AUDIO, on != 0);
    }
    for (int i = 0; i < 64; ++i) {
      float x = random.unit() * 2.0f;
      plain.buffer(SIGNAL_IN)[i] = x;
      connected.buffer(SIGNAL_IN)[i] = x;
      connected.buffer(STEP_AUDIO)[i] = random.sample();
    }
    plain.process(64, ev);
    connected.process(64, evConnected);
    for (int i = 0; i < 64; ++i)
      ASSERT_EQ(bits(plain.buffer(SIGNAL_OUT)[i]), bits(connected.buffer(SIGNAL_OUT)[i]))
          << "sample " << i;
    std::vector<HostMessage> a = plain.host.take(), c = connected.host.take();
    ASSERT_EQ(a.size(), c.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].kind, c[i].kind);
      EXPECT_EQ(a[i].position, c[i].position);
      EXPECT_EQ(a[i].streaming, c[i].streaming);
    }
  }
}

} // namespace
