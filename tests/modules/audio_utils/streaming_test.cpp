// Streaming and sleep as the host sees them: the output streams exactly while an input streams;
// with static inputs one more block of the constant result, then the sleep request.
#include "audio_utils.h"

using namespace tessel;
using namespace audio_utils;
using host::EventList;
using host::HostMessage;

namespace {

constexpr float SENTINEL = -12345.0f;

struct Msg {
  HostMessage::Kind kind;
  std::int32_t position;
  bool streaming;
  bool operator==(const Msg& o) const {
    return kind == o.kind && position == o.position && streaming == o.streaming;
  }
};
std::ostream& operator<<(std::ostream& os, const Msg& m) {
  const char* kinds[] = {"Value", "Streaming", "Sleep"};
  return os << "{" << kinds[m.kind] << " at " << m.position << (m.streaming ? " on}" : "}");
}
Msg on(int at) { return {HostMessage::Streaming, at, true}; }
Msg off(int at) { return {HostMessage::Streaming, at, false}; }
Msg sleep() { return {HostMessage::Sleep, 0, false}; }

std::vector<Msg> messages(test::ModuleRig& rig, std::int32_t outputPin) {
  std::vector<Msg> out;
  for (const HostMessage& m : rig.host.take()) {
    if (m.kind == HostMessage::Streaming) {
      EXPECT_EQ(outputPin, m.pinId);
    }
    out.push_back({m.kind, m.kind == HostMessage::Sleep ? 0 : m.position, m.streaming});
  }
  return out;
}

// The range of output samples a block wrote: [first, last + 1), or {0, 0} for none, and whether
// the written ones are contiguous.
std::pair<int, int> written(test::ModuleRig& rig, std::int32_t outputPin, int n) {
  const float* out = rig.buffer(outputPin);
  int first = -1, last = -1;
  for (int i = 0; i < n; ++i)
    if (out[i] != SENTINEL) {
      if (first < 0) first = i;
      last = i;
    }
  if (first < 0) return {0, 0};
  for (int i = first; i <= last; ++i)
    EXPECT_NE(SENTINEL, out[i]) << "gap at " << i;
  return {first, last + 1};
}

// Ordinary values on every read input, and the control where there is one.
void prepareInputs(test::ModuleRig& rig, const Module& m) {
  const float values[] = {0.2f, 0.3f, 0.04f};
  for (std::size_t k = 0; k < m.inputs.size(); ++k)
    rig.fill(m.inputs[k], values[k]);
}

struct Case {
  const Module* module;
  std::int32_t input; // the one input that streams
};

class StreamingSequence : public testing::TestWithParam<Case> {};

TEST_P(StreamingSequence, OneStreamingInputKeepsTheModuleAwake) {
  const Module& m = *GetParam().module;
  const std::int32_t in = GetParam().input;
  test::ModuleRig rig = makeRig(m);
  prepareInputs(rig, m);
  struct Block {
    EventList events;
    std::vector<Msg> sent;
    std::pair<int, int> written;
  };
  std::vector<Block> blocks(9);
  blocks[0].events.streaming(10, in, true);
  if (m.control >= 0) blocks[0].events.value(10, m.control, 1.0f);
  blocks[0].sent = {on(10)};
  blocks[0].written = {10, 64}; // nothing before the first events
  blocks[1].written = {0, 64};
  blocks[2].events.streaming(20, in, false);
  blocks[2].sent = {off(20)};
  blocks[2].written = {0, 64};
  blocks[3].sent = {sleep()}; // one more block length: 44 samples here, 20 there
  blocks[3].written = {0, 20};
  blocks[4].sent = {sleep()}; // asleep: a block without events processes nothing
  blocks[4].written = {0, 0};
  blocks[5].events.streaming(0, in, true);
  blocks[5].sent = {on(0)};
  blocks[5].written = {0, 64};
  blocks[6].events.streaming(50, in, false);
  blocks[6].sent = {off(50)};
  blocks[6].written = {0, 64};
  // Streaming again before the countdown ran out: awake, no sleep request.
  blocks[7].events.streaming(10, in, true);
  blocks[7].sent = {on(10)};
  blocks[7].written = {0, 64};
  blocks[8].written = {0, 64};
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    rig.fill(m.output, SENTINEL);
    rig.process(64, blocks[b].events);
    EXPECT_EQ(blocks[b].sent, messages(rig, m.output));
    EXPECT_EQ(blocks[b].written, written(rig, m.output, 64));
    EXPECT_TRUE(rig.guardsIntact());
  }
}

std::vector<Case> streamingCases() {
  std::vector<Case> out;
  for (const Module& m : allModules())
    for (auto pin : m.inputs)
      out.push_back({&m, pin});
  return out;
}

INSTANTIATE_TEST_SUITE_P(AudioUtils, StreamingSequence, testing::ValuesIn(streamingCases()),
                         [](const auto& info) {
                           return std::string(info.param.module->deliverable) + "_pin" +
                                  std::to_string(info.param.input);
                         });

// Unconnected: every input static at its description default.
struct Unconnected {
  const Module* module;
  std::vector<float> defaults; // per read input
  float control;
  float expected;
};

class StaticStart : public testing::TestWithParam<Unconnected> {};

TEST_P(StaticStart, RendersOneBlockOfTheConstantResultThenSleeps) {
  const Unconnected& c = GetParam();
  const Module& m = *c.module;
  test::ModuleRig rig = makeRig(m);
  EventList ev;
  for (std::size_t k = 0; k < m.inputs.size(); ++k) {
    rig.fill(m.inputs[k], c.defaults[k]);
    ev.streaming(0, m.inputs[k], false);
  }
  if (m.control >= 0) ev.value(0, m.control, c.control);
  rig.fill(m.output, SENTINEL);
  rig.process(64, ev);
  EXPECT_EQ((std::vector<Msg>{off(0), sleep()}), messages(rig, m.output));
  EXPECT_EQ(std::vector<float>(64, c.expected),
            std::vector<float>(rig.buffer(m.output), rig.buffer(m.output) + 64));
  rig.fill(m.output, SENTINEL);
  rig.process(64);
  EXPECT_EQ(std::vector<Msg>{sleep()}, messages(rig, m.output));
  EXPECT_EQ((std::pair<int, int>{0, 0}), written(rig, m.output, 64));
}

INSTANTIATE_TEST_SUITE_P(
    AudioUtils, StaticStart,
    testing::Values(Unconnected{&CROSSFADE, {1, -1, 0}, 0, 1},
                    Unconnected{&POWER, {0.1f, 0.1f}, 0, 0.1f},
                    Unconnected{
                        &THREE_MULT, {0.1f, 0.1f, 0.1f}, 0, 0.10000001639127731f}, // 0.1f + 2 ulp
                    Unconnected{&SAMPLE_SELECTOR, {1}, 100, 0},
                    // "Step Size" has no default: the control holds 0, and 0 passes the input.
                    Unconnected{&QUANTIZER, {1}, 0, 1}),
    [](const auto& info) { return std::string(info.param.module->deliverable); });

} // namespace
