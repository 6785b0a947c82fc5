// Sleep against streaming. A module that sleeps stops writing its outputs, so one that sleeps
// with an output still declared streaming leaves the modules downstream reading a buffer nobody
// writes; one that stays awake with every input static and every output still costs the host
// for nothing. Both run on fixed inputs and a fixed seed, so a finding reads the same every run.
#include "audio_rig.h"
#include "validator.h"

#include <cstring>

namespace tessel::validate {

namespace {

constexpr std::int32_t blockSize = 64;
constexpr float rate = 48000.0f;
constexpr std::uint64_t fixedSeed = 1;

// The host's view of the audio outputs: which are declared streaming now.
struct Declared {
  explicit Declared(const host::Description& d) {
    for (const auto& p : d.pins)
      if (host::isOutput(p) && host::isAudio(p)) outputs.push_back({&p, false});
  }
  void take(const CheckingHost& h) {
    for (int i = 0; i < h.declarationCount; ++i)
      for (auto& o : outputs)
        if (o.pin->id == h.declarations[i].pinId) o.streaming = h.declarations[i].streaming;
  }
  const host::PinInfo* streaming() const {
    for (const auto& o : outputs)
      if (o.streaming) return o.pin;
    return nullptr;
  }
  struct Output {
    const host::PinInfo* pin;
    bool streaming;
  };
  std::vector<Output> outputs;
};

// Runs blocks with no events until the module sleeps; tells the output declared streaming when
// it asks to, if one is.
const host::PinInfo* sleepsStreaming(AudioRig& rig, Plan start, int blocks, int& block) {
  Declared declared(rig.description);
  for (block = 0; block < blocks; ++block) {
    rig.run(blockSize, block == 0 ? start : Plan());
    if (!rig.ok()) return nullptr;
    declared.take(rig.host);
    if (rig.asleep()) return declared.streaming();
  }
  return nullptr;
}

void sleepStreamingCheck(Context& c, Outcome& o) {
  if (Declared(c.d()).outputs.empty()) return o.skip("no audio outputs");
  struct State {
    const char* what;
    bool streamInputs;
  } states[] = {{"every input static at its default", false},
                {"every audio input streaming, the other inputs at their defaults", true}};
  for (const auto& s : states) {
    AudioRig rig(c.lib(), c.d(), blockSize, rate, fixedSeed);
    Plan start = rig.startPlan();
    bool any = false;
    for (const auto& p : c.d().pins)
      if (s.streamInputs && host::isInput(p) && host::isAudio(p)) {
        start.streaming(0, p.id, true);
        any = true;
      }
    if (s.streamInputs && !any) continue;
    int block = 0;
    const host::PinInfo* pin = sleepsStreaming(rig, start, 20, block);
    if (!rig.ok()) return o.fail(rig.problem());
    if (pin)
      return o.warn("asks to sleep in block " + std::to_string(block) + " of " +
                    std::to_string(blockSize) + " samples while output " + pinText(*pin) +
                    " is declared streaming, with " + s.what +
                    ": the modules it feeds read a buffer nobody writes");
  }
}

// Whether any output moved in the last block: a sample unlike the one before it, or a value sent.
struct Stillness {
  explicit Stillness(const host::Description& d) {
    for (const auto& p : d.pins)
      if (host::isOutput(p) && host::isAudio(p)) last.push_back({p.id, 0, false});
  }
  bool moved(AudioRig& rig) {
    bool moved = rig.host.valueCount > 0;
    for (auto& l : last) {
      const float* s = rig.buffer(l.pinId);
      for (std::int32_t i = 0; i < blockSize; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &s[i], 4);
        moved |= l.known && bits != l.bits;
        l.bits = bits;
        l.known = true;
      }
    }
    return moved;
  }
  struct Last {
    std::int32_t pinId;
    std::uint32_t bits;
    bool known;
  };
  std::vector<Last> last;
};

void neverSleepsCheck(Context& c, Outcome& o) {
  // A second to settle (smoothing, decays), then a quarter of a second watched.
  constexpr int settle = 750, watched = 188;
  AudioRig rig(c.lib(), c.d(), blockSize, rate, fixedSeed);
  Stillness still(c.d());
  bool moved = false;
  for (int b = 0; b < settle + watched; ++b) {
    rig.run(blockSize, b == 0 ? rig.startPlan() : Plan());
    if (!rig.ok()) return o.fail(rig.problem());
    if (rig.asleep())
      return o.note("sleeps after " + std::to_string(b + 1) + (b == 0 ? " block" : " blocks"));
    bool m = still.moved(rig);
    if (b >= settle) moved |= m;
  }
  if (moved) return o.note("stays awake while an output changes with every input static");
  o.warn("never asks to sleep with every input static at its default, though no output has "
         "changed for " +
         std::to_string(watched) + " blocks of " + std::to_string(blockSize) +
         " samples: the host calls it for nothing");
}

} // namespace

void addSleepChecks(std::vector<Check>& out) {
  out.push_back({"sleep-streaming", Check::AudioSide, false,
                 "no request to sleep while an output is declared streaming", sleepStreamingCheck,
                 3});
  out.push_back({"never-sleeps", Check::AudioSide, false,
                 "a module with static inputs and still outputs asks to sleep", neverSleepsCheck,
                 3});
}

} // namespace tessel::validate
