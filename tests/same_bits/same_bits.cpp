/*
 * Drives a deliverable with inputs drawn from a seed and folds what it does into a 32-bit hash.
 * The JSON file's rules become one plan per input pin; each block then draws its events and audio
 * from those plans, runs the instance unless it sleeps, and hashes the result. All draws come from
 * one generator, so adding, dropping or reordering a single draw shifts the later inputs and
 * changes the recorded hashes.
 */
#include "same_bits.h"

#include "fnv1a.h"
#include "utf16.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tessel::test {

std::uint32_t SameBitsRng::next() {
  s_ += 0x6D2B79F5u;
  std::uint32_t z = s_;
  z = (z ^ (z >> 15)) * (z | 1u);
  z ^= z + (z ^ (z >> 7)) * (z | 61u);
  return z ^ (z >> 14);
}

// The top 24 bits fit a float's significand exactly, so nothing rounds and the result stays below
// 1.
float SameBitsRng::unit() { return float(next() >> 8) * (1.0f / 16777216.0f); }

// Rounding in the last sum can reach hi: for 1 to 2, the largest unit() gives 2 - 2^-24, which
// rounds to 2.
float SameBitsRng::uniform(float lo, float hi) {
  const float span = hi - lo;
  const float step = span * unit();
  return lo + step;
}

std::int32_t SameBitsRng::integer(std::int32_t lo, std::int32_t hi) {
  // Both ends count, so -8 to 8 spans 17 values and a remainder of 16 gives 8. Unsigned arithmetic
  // wraps where signed would overflow. The full 32-bit range would wrap the span to 0, which the
  // remainder below cannot take.
  const std::uint32_t span = std::uint32_t(hi) - std::uint32_t(lo) + 1u;
  return std::int32_t(std::uint32_t(lo) + next() % span);
}

namespace {

// What the rules say of one pin.
struct PinPlan {
  // Points into the description's pins, which must outlive the plan.
  const host::PinInfo* pin = nullptr;
  bool fixed = false;
  float fixedFloat = 0.0f, quiet = 0.0f;
  std::int32_t fixedInt = 0;
  bool hasRange = false;
  double lo = 0, hi = 0;
  bool steps = false;
  // A control pin changes in about one block of this many; it divides a draw, so it must not be 0.
  std::uint32_t every = 4;
  std::vector<host::Choice> choices;
};

bool valueType(host::Datatype t) {
  using D = host::Datatype;
  return t == D::Float || t == D::Int || t == D::Enum || t == D::Bool;
}

PinPlan plan(const host::PinInfo& pin, const nlohmann::json& file) {
  PinPlan p;
  p.pin = &pin;
  p.choices = host::choices(pin);
  const bool isFloat = pin.audioRate() || pin.datatype == host::Datatype::Float;
  // Ranges for a pin the file does not mention. hasRange stays false for them, so an enum pin
  // still draws from its choices.
  p.lo = isFloat ? -1.0 : -8.0;
  p.hi = isFloat ? 1.0 : 8.0;
  auto pins = file.find("pins");
  if (pins == file.end()) return p;
  auto it = pins->find(std::to_string(pin.id));
  if (it == pins->end()) return p;
  const nlohmann::json& c = *it;
  if (c.contains("range")) {
    p.hasRange = true;
    p.lo = c["range"][0].get<double>();
    p.hi = c["range"][1].get<double>();
  }
  if (c.contains("fixed")) {
    p.fixed = true;
    if (c["fixed"].is_boolean())
      p.fixedInt = c["fixed"].get<bool>() ? 1 : 0;
    else {
      // A number fills both forms and addValue picks by datatype: 2.7 is 2.7 for a float pin and 2
      // for an int pin.
      p.fixedFloat = float(c["fixed"].get<double>());
      p.fixedInt = std::int32_t(c["fixed"].get<double>());
    }
  }
  if (c.contains("quiet")) p.quiet = float(c["quiet"].get<double>());
  if (c.contains("signal")) p.steps = c["signal"].get<std::string>() == "steps";
  if (c.contains("every")) p.every = c["every"].get<std::uint32_t>();
  return p;
}

// With a generator this takes exactly one draw, whatever the datatype; a null one means the fixed
// value and no draw.
void addValue(host::EventList& events, std::int32_t time, const PinPlan& p, SameBitsRng* rng) {
  using D = host::Datatype;
  const D t = p.pin->datatype;
  const std::int32_t id = p.pin->id;
  if (t == D::Float) {
    events.value(time, id, rng ? rng->uniform(float(p.lo), float(p.hi)) : p.fixedFloat);
  } else if (t == D::Int || (t == D::Enum && p.hasRange)) {
    events.value(time, id, rng ? rng->integer(std::int32_t(p.lo), std::int32_t(p.hi)) : p.fixedInt);
  } else if (t == D::Enum) {
    std::int32_t v = p.fixedInt;
    if (rng) {
      if (p.choices.empty()) throw std::runtime_error("enum pin without choices");
      v = p.choices[rng->next() % p.choices.size()].value;
    }
    events.value(time, id, v);
  } else if (t == D::Bool) {
    events.value(time, id, rng ? rng->next() % 2u == 1u : p.fixedInt != 0);
  }
}

} // namespace

SameBitsResult runScenario(const host::Library& lib, const host::Description& description,
                           const nlohmann::json& file, const nlohmann::json& scenario) {
  std::vector<PinPlan> controls, audioIn;
  std::vector<std::int32_t> audioOut;
  for (const host::PinInfo& pin : description.pins) {
    if (pin.audioRate()) {
      if (host::isInput(pin))
        audioIn.push_back(plan(pin, file));
      else
        audioOut.push_back(pin.id);
    } else if (host::isInput(pin) && valueType(pin.datatype)) {
      controls.push_back(plan(pin, file));
    }
  }
  auto byId = [](const PinPlan& a, const PinPlan& b) { return a.pin->id < b.pin->id; };
  // Draws and hashing follow these lists, so sorting by id keeps the hash independent of the order
  // of pins in the description.
  std::sort(controls.begin(), controls.end(), byId);
  std::sort(audioIn.begin(), audioIn.end(), byId);
  std::sort(audioOut.begin(), audioOut.end());

  const nlohmann::json& block = scenario["block"];
  const bool ranged = block.is_array();
  const std::int32_t lo = ranged ? block[0].get<std::int32_t>() : block.get<std::int32_t>();
  const std::int32_t hi = ranged ? block[1].get<std::int32_t>() : lo;
  const int blocks = scenario["blocks"].get<int>();
  // The default lies past the last block, so the inputs never go quiet.
  const int quietFrom = scenario.value("quietFrom", blocks + 1);

  host::AudioHost host;
  host.sampleRate = float(scenario["rate"].get<double>());
  host.blockSize = hi;
  host::AudioInstance instance(lib, std::u16string(description.id.begin(), description.id.end()),
                               host);
  // Sized for the largest block and attached once; later blocks refill them in place, so they must
  // not be reallocated.
  std::vector<std::vector<float>> in(audioIn.size(), std::vector<float>(hi));
  std::vector<std::vector<float>> out(audioOut.size(), std::vector<float>(hi));
  for (std::size_t i = 0; i < audioIn.size(); ++i)
    instance.attach(audioIn[i].pin->id, in[i].data());
  for (std::size_t i = 0; i < audioOut.size(); ++i)
    instance.attach(audioOut[i], out[i].data());

  SameBitsRng rng(scenario["seed"].get<std::uint32_t>());
  tessel::host::Fnv1a32 fnv;
  SameBitsResult result;
  bool asleep = false;
  for (int b = 0; b < blocks; ++b) {
    // Only a ranged block size takes a draw, and it is the block's first.
    const std::int32_t count = ranged ? rng.integer(lo, hi) : lo;
    // Drawn in pin order, then handed over in time order (stable for equal times).
    std::vector<std::pair<std::int32_t, host::EventList>> drawn;
    host::EventList first;
    if (b == 0) {
      first.initialUpdate(0);
      for (const PinPlan& p : controls)
        addValue(first, 0, p, p.fixed ? nullptr : &rng);
      for (const PinPlan& p : audioIn)
        first.streaming(0, p.pin->id, !p.fixed);
    } else if (b == quietFrom) {
      for (const PinPlan& p : audioIn)
        first.streaming(0, p.pin->id, false);
    } else if (b < quietFrom) {
      for (const PinPlan& p : controls) {
        // A fixed pin skips the draw altogether, while the others use one even when they stay
        // unchanged.
        if (p.fixed || rng.next() % p.every != 0) continue;
        const std::int32_t time = rng.integer(0, count - 1);
        host::EventList one;
        addValue(one, time, p, &rng);
        drawn.emplace_back(time, std::move(one));
      }
    }
    std::stable_sort(drawn.begin(), drawn.end(),
                     [](const auto& a, const auto& c) { return a.first < c.first; });
    host::EventList events;
    for (const MpEventRecord* r = first.head(); r; r = r->next)
      events.record(*r);
    for (auto& d : drawn)
      for (const MpEventRecord* r = d.second.head(); r; r = r->next) {
        // Payloads of value events fit inline; the copy keeps them.
        events.record(*r);
      }

    // Filled even for a block that will be skipped, so the inputs depend on the seed and the rules
    // alone, not on when the deliverable sleeps.
    for (std::size_t i = 0; i < audioIn.size(); ++i) {
      const PinPlan& p = audioIn[i];
      float* s = in[i].data();
      if (b >= quietFrom)
        std::fill_n(s, count, p.quiet);
      else if (p.fixed)
        std::fill_n(s, count, p.fixedFloat);
      else if (p.steps)
        std::fill_n(s, count, rng.uniform(float(p.lo), float(p.hi)));
      else
        for (std::int32_t k = 0; k < count; ++k)
          s[k] = rng.uniform(float(p.lo), float(p.hi));
    }

    // Only an event wakes a sleeping deliverable; new audio samples alone do not.
    const bool run = !asleep || !events.empty();
    // Hashing the decision makes falling asleep a block earlier or later show, even if the output
    // is silent either way.
    fnv.word(run ? 1u : 0u);
    if (!run) continue;
    host.messages.clear();
    instance.process(count, events);
    ++result.blocksRun;
    // Sleep lasts only if this block's messages ask for it again.
    asleep = false;
    // Raw sample bits go in, so even 0 and -0 differ; samples past count are left out.
    for (const auto& o : out)
      fnv.bytes(o.data(), std::size_t(count) * sizeof(float));
    for (const host::HostMessage& m : host.messages) {
      if (m.kind == host::HostMessage::Sleep) asleep = true;
      if (m.kind != host::HostMessage::Value) continue;
      fnv.word(std::uint32_t(m.pinId));
      fnv.word(std::uint32_t(m.position));
      fnv.word(std::uint32_t(m.bytes.size()));
      fnv.bytes(m.bytes.data(), m.bytes.size());
    }
  }
  result.hash = fnv.value();
  result.asleep = asleep;
  return result;
}

// Zero-padded to eight lowercase digits, since the recorded hashes are compared as text: 0xb349c9
// gives 00b349c9.
std::string hashText(std::uint32_t hash) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", unsigned(hash));
  return text;
}

} // namespace tessel::test
