// Long runs with whatever a host may send: random block lengths, event time stamps, streaming
// changes, control values and samples (NaN, infinities, denormals). Nothing outside the block
// may be written.
#include "audio_utils.h"

#include <algorithm>

using namespace tessel;
using namespace audio_utils;
using host::EventList;
using host::HostMessage;

namespace {

// Control values around every rounding and conversion boundary, and the non-finite ones.
float controlValue(Random& random) {
  const float edges[] = {0.0f,           -0.0f,          0.5f,   1.5f,          2.5f,
                         -1.0f,          1e10f,          -1e10f, 2147483520.0f, 2147483648.0f,
                         -2147483648.0f, -2147483904.0f, INF,    -INF,          NaN,
                         DENORMAL,       1e-44f,         3e38f};
  switch (random.below(3)) {
  case 0:
    return edges[random.below(static_cast<int>(sizeof edges / sizeof edges[0]))];
  case 1:
    return static_cast<float>(1 + random.below(300));
  default:
    return random.sample();
  }
}

EventList randomEvents(Random& random, const Module& m, int count) {
  std::vector<int> stamps(std::size_t(random.below(5)));
  for (int& t : stamps)
    t = random.below(count);
  // Mostly in the host's order; sometimes not, which the base must still keep inside the block.
  if (random.below(8) != 0) std::sort(stamps.begin(), stamps.end());
  EventList ev;
  for (int t : stamps) {
    int what = random.below(8);
    std::vector<std::int32_t> inputs = m.audioPins;
    inputs.erase(std::find(inputs.begin(), inputs.end(), m.output));
    if (what == 0) {
      ev.initialUpdate(t);
    } else if (what < 4 && m.control >= 0) {
      ev.value(t, m.control, controlValue(random));
    } else {
      ev.streaming(t, inputs[std::size_t(random.below(static_cast<int>(inputs.size())))],
                   random.below(2) == 0);
    }
  }
  return ev;
}

class LongRun : public testing::TestWithParam<Module> {};

TEST_P(LongRun, WritesOnlyInsideTheBlock) {
  const Module& m = GetParam();
  test::ModuleRig rig = makeRig(m);
  Random random(0xB10C + static_cast<std::uint64_t>(m.output * 7 + m.control));
  for (int block = 0; block < 400; ++block) {
    int count = 1 + random.below(4096);
    // Short blocks often, so event groups and countdowns meet block ends in every way.
    if (random.below(3) == 0) count = 1 + random.below(16);
    for (auto pin : m.audioPins)
      if (pin != m.output)
        for (int i = 0; i < count; ++i)
          rig.buffer(pin)[i] = random.sample();
    EventList ev = randomEvents(random, m, count);
    rig.process(count, ev);
    ASSERT_TRUE(rig.guardsIntact()) << "block " << block << " of " << count;
    for (const HostMessage& msg : rig.host.take())
      if (msg.kind == HostMessage::Streaming) {
        ASSERT_GE(msg.position, 0);
        ASSERT_LT(msg.position, count);
      }
  }
}

INSTANTIATE_TEST_SUITE_P(AudioUtils, LongRun, testing::ValuesIn(allModules()),
                         [](const auto& info) { return std::string(info.param.deliverable); });

} // namespace
