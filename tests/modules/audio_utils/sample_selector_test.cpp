// Sample Selector: the step taken from "Sample Step", keeping and holding across events and
// blocks, and silence while the input is static.
#include "audio_utils.h"

using namespace tessel;
using namespace audio_utils;
using host::EventList;

namespace {

constexpr int SIGNAL_IN = 0, SAMPLE_STEP = 1, SIGNAL_OUT = 2;

std::vector<float> ramp(int n, int from = 0) {
  std::vector<float> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    v[std::size_t(i)] = static_cast<float>(from + i);
  return v;
}

// The first sample where out differs from a ramp held at every step-th sample, or -1.
int firstMismatch(const std::vector<float>& out, int step, int from = 0) {
  for (int i = 0; i < static_cast<int>(out.size()); ++i) {
    int g = from + i;
    if (out[std::size_t(i)] != static_cast<float>(g / step * step)) return i;
  }
  return -1;
}

TEST(SampleSelector, RoundsTheStepHalfToEvenWithOneAsTheFloor) {
  const std::vector<std::pair<float, int>> cases{
      {1, 1},
      {0, 1},
      {-5, 1},
      {0.4f, 1},
      {NaN, 1},
      {INF, 1},
      {-INF, 1},
      {1e10f, 1}, // outside 32 bits: 1
      {3e9f, 1},
      {-3e9f, 1},
      {2.5f, 2},
      {3.5f, 4},
      {1.5f, 2},
      {0.5f, 1},
      {3, 3},
      {7.49f, 7},
      {100.4f, 100},
      {99.6f, 100},
      {2147483520.0f, 2147483520}, // the largest float below 2^31
  };
  for (const auto& [value, step] : cases) {
    std::vector<float> out = render(SAMPLE_SELECTOR, {ramp(256)}, value);
    EXPECT_EQ(-1, firstMismatch(out, step)) << "Sample Step " << value << ", step " << step;
  }
  std::vector<float> out = render(SAMPLE_SELECTOR, {ramp(7)}, 3);
  EXPECT_EQ((std::vector<float>{0, 0, 0, 3, 3, 3, 6}), out);
}

TEST(SampleSelector, AStepChangeKeepsAtOnceUnlessItRoundsTheSame) {
  struct Case {
    float first, second;
    int at;                // time stamp of the change
    int window;            // samples looked at
    std::vector<int> kept; // positions where a new sample is taken
  };
  const std::vector<Case> cases{
      {100.4f, 99.6f, 50, 240, {0, 100, 200}},    // both round to 100: the count goes on
      {100, 50, 60, 240, {0, 60, 110, 160, 210}}, // restarts at the change
      {4, 4.4f, 6, 16, {0, 4, 8, 12}},
      {4, 3, 6, 16, {0, 4, 6, 9, 12, 15}},
  };
  for (const Case& c : cases) {
    test::ModuleRig rig = makeRig(SAMPLE_SELECTOR);
    std::vector<float> in = ramp(c.window);
    std::copy(in.begin(), in.end(), rig.buffer(SIGNAL_IN));
    EventList ev;
    ev.streaming(0, SIGNAL_IN, true)
        .value(0, SAMPLE_STEP, c.first)
        .value(c.at, SAMPLE_STEP, c.second);
    rig.process(c.window, ev);
    // On a ramp the output equals the position exactly where that sample is kept.
    std::vector<int> kept;
    const float* out = rig.buffer(SIGNAL_OUT);
    for (int i = 0; i < c.window; ++i)
      if (out[i] == static_cast<float>(i)) kept.push_back(i);
    EXPECT_EQ(c.kept, kept) << c.first << " then " << c.second << " at " << c.at;
  }
}

TEST(SampleSelector, HoldsAcrossBlockBoundaries) {
  test::ModuleRig rig = makeRig(SAMPLE_SELECTOR);
  Random random(7);
  std::vector<float> out;
  int done = 0;
  while (done < 1000) {
    int n = 1 + random.below(13);
    std::vector<float> in = ramp(n, done);
    std::copy(in.begin(), in.end(), rig.buffer(SIGNAL_IN));
    EventList ev;
    if (done == 0) ev.streaming(0, SIGNAL_IN, true).value(0, SAMPLE_STEP, 7.0f);
    rig.process(n, ev);
    out.insert(out.end(), rig.buffer(SIGNAL_OUT), rig.buffer(SIGNAL_OUT) + n);
    done += n;
  }
  EXPECT_EQ(-1, firstMismatch(out, 7));
}

TEST(SampleSelector, AStaticInputGivesSilenceAndClearsTheHeldValue) {
  test::ModuleRig rig = makeRig(SAMPLE_SELECTOR);
  std::vector<float> in = ramp(64);
  std::copy(in.begin(), in.end(), rig.buffer(SIGNAL_IN));
  rig.fill(SIGNAL_OUT, -1);
  // Kept at 0, 4, 8, 12 ...; static from 6 to 10, where the value kept at 8 is dropped.
  EventList ev;
  ev.streaming(0, SIGNAL_IN, true)
      .value(0, SAMPLE_STEP, 4.0f)
      .streaming(6, SIGNAL_IN, false)
      .streaming(10, SIGNAL_IN, true);
  rig.process(16, ev);
  const float* out = rig.buffer(SIGNAL_OUT);
  EXPECT_EQ((std::vector<float>{0, 0, 0, 0, 4, 4, 0, 0, 0, 0, 0, 0, 12, 12, 12, 12}),
            std::vector<float>(out, out + 16));

  // Unconnected at its default 1: silence, declared not streaming.
  test::ModuleRig idle = makeRig(SAMPLE_SELECTOR);
  idle.fill(SIGNAL_IN, 1);
  idle.fill(SIGNAL_OUT, -1);
  idle.process(64, EventList().streaming(0, SIGNAL_IN, false).value(0, SAMPLE_STEP, 100.0f));
  EXPECT_EQ(std::vector<float>(64, 0.0f),
            std::vector<float>(idle.buffer(SIGNAL_OUT), idle.buffer(SIGNAL_OUT) + 64));
  std::vector<host::HostMessage> sent = idle.host.take();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(host::HostMessage::Streaming, sent[0].kind);
  EXPECT_FALSE(sent[0].streaming);
}

} // namespace
