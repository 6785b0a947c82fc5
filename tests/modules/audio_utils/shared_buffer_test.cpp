// A host may hand one buffer to an input and the output at once. Each module reads a sample's
// inputs before it writes that sample, so the output has the bits it has in buffers of its own,
// over spans of every length and start.
#include "audio_utils.h"

#include <algorithm>

using namespace tessel;
using namespace audio_utils;
using host::EventList;

namespace {

// Streaming starts at random time stamps, which split the block into spans but change nothing,
// and control values within the module's working range.
EventList splittingEvents(Random& random, const Module& m, int count, bool first) {
  std::vector<int> stamps(std::size_t(random.below(6)));
  for (int& t : stamps)
    t = random.below(count);
  std::sort(stamps.begin(), stamps.end());
  EventList ev;
  if (first) {
    for (auto pin : m.inputs)
      ev.streaming(0, pin, true);
    if (m.control >= 0) ev.value(0, m.control, 3.0f);
  }
  for (int t : stamps) {
    if (m.control >= 0 && random.below(2) == 0)
      ev.value(t, m.control, static_cast<float>(1 + random.below(9)) * 0.5f);
    else
      ev.streaming(t, m.inputs[std::size_t(random.below(static_cast<int>(m.inputs.size())))], true);
  }
  return ev;
}

class SharedBuffer : public testing::TestWithParam<Module> {};

TEST_P(SharedBuffer, GivesTheBitsOfBuffersApart) {
  const Module& m = GetParam();
  for (std::size_t k = 0; k < m.inputs.size(); ++k) {
    test::ModuleRig apart = makeRig(m), shared = makeRig(m);
    float* both = shared.buffer(m.inputs[k]);
    ASSERT_EQ(mp::MP_RESULT_OK, shared.module.attach(m.output, both));
    Random random(0x5A4E + k);
    for (int block = 0; block < 80; ++block) {
      int count = 1 + random.below(block % 4 == 0 ? 1024 : 24);
      for (auto pin : m.inputs)
        for (int i = 0; i < count; ++i)
          apart.buffer(pin)[i] = shared.buffer(pin)[i] = random.sample();
      EventList ev = splittingEvents(random, m, count, block == 0);
      apart.process(count, ev);
      shared.process(count, ev);
      for (int i = 0; i < count; ++i)
        ASSERT_EQ(bits(apart.buffer(m.output)[i]), bits(both[i]))
            << "input " << m.inputs[k] << " shared, block " << block << " of " << count
            << ", sample " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AudioUtils, SharedBuffer, testing::ValuesIn(allModules()),
                         [](const auto& info) { return std::string(info.param.deliverable); });

} // namespace
