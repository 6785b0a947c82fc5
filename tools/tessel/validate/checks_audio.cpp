// An audio-side instance driven as a host drives it, and as a careless host would: block sizes
// and rates, events at random time stamps, values at the edges, streaming and sleep, and lists
// that break the host's rules. Every block runs in guarded buffers under a checking host.
#include "audio_rig.h"
#include "rt_watch.h"
#include "validator.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>

namespace tessel::validate {

namespace {

using host::isAudio;
using host::isInput;
using host::isOutput;

// The result keeps the order of the description and points into d.pins, so the description must
// outlive it. Text pins are left out, so code that builds values from this list needs no case for
// them.
std::vector<const host::PinInfo*> pins(const host::Description& d, bool input, bool audio) {
  std::vector<const host::PinInfo*> out;
  for (const auto& p : d.pins)
    if (isInput(p) == input && isAudio(p) == audio && p.datatype != host::Datatype::String)
      out.push_back(&p);
  return out;
}

// Events a host may send: values for control inputs, streaming changes of audio inputs, now and
// then an initial update; at random time stamps, in order.
void addEvents(Plan& plan, const host::Description& d, Rng& rng, std::int32_t count, int most,
               bool extreme) {
  auto controls = pins(d, true, false), audios = pins(d, true, true);
  // With no inputs there is nothing to draw from below, so the plan stays empty; even the
  // occasional initial update is left out.
  if (controls.empty() && audios.empty()) return;
  int n = rng.between(0, most);
  for (int i = 0; i < n; ++i) {
    // Drawn below the block's length, so for a count of 64 the stamps run from 0 to 63. The count
    // must be positive.
    std::int32_t t = static_cast<std::int32_t>(rng.below(static_cast<std::uint32_t>(count)));
    if (rng.chance(0.02)) {
      plan.initialUpdate(t);
      continue;
    }
    // One draw over both lists as if they were joined: with 3 controls and 2 audio inputs, k = 1
    // is controls[1] and k = 4 is audios[1]. Each input is therefore as likely as any other,
    // whatever its kind.
    std::size_t k = rng.below(static_cast<std::uint32_t>(controls.size() + audios.size()));
    if (k < controls.size()) {
      const host::PinInfo& p = *controls[k];
      plan.value(t, p.id, extreme ? extremeValue(p, rng) : ordinaryValue(p, rng));
    } else {
      const host::PinInfo& p = *audios[k - controls.size()];
      float constant = extreme ? extremeSample(rng) : ordinaryValue(p, rng).f;
      plan.streaming(t, p.id, rng.chance(0.5), constant);
    }
  }
  // The stamps were drawn in no order, so the plan is sorted before a caller gets it.
  // rulesOrderCheck relies on this when it reverses the list.
  plan.sort();
}

// Mixes powers of two with odd lengths such as 3, 100 and 333. The largest is 1024, so a rig run
// with these sizes needs that much room, or the caller must cut the size down as determinismCheck
// does.
std::int32_t anySize(Rng& rng) {
  static const std::int32_t sizes[] = {1, 2, 3, 16, 32, 64, 100, 128, 256, 333, 512, 1024};
  return rng.pick(sizes);
}

// Hands the rig's problem to the outcome and tells the caller whether to go on. The loops below
// break on a problem and leave the reporting to this call.
bool finish(const AudioRig& rig, Outcome& o) {
  if (!rig.ok()) o.fail(rig.problem());
  return rig.ok();
}

// Three stages on one rig: the initial update alone, the start plan, then one block of changes on
// every input. A problem in one stage ends the check, so later stages run only on a module whose
// outputs all showed up.
void pinsBoundCheck(Context& c, Outcome& o) {
  AudioRig rig(c.lib(), c.d(), 64, 48000.0f, c.rng.next());
  // Buffers for ids the description does not have: the module must shrug them off.
  std::vector<float> scratch(64, 0.0f);
  // Where ids count up from 0, the number of pins is the first id past the end: with 5 pins, 5 is
  // unknown. The buffers are attached before the first block, so every run below happens with them
  // in place.
  for (std::int32_t id : {static_cast<std::int32_t>(c.d().pins.size()), -1, 1000})
    rig.instance->attach(id, scratch.data());
  // First the initial update alone: the outputs publish themselves before any routine runs, so
  // a pin bound under another id than described shows here, before it can do harm.
  Plan publish;
  publish.initialUpdate(0);
  rig.run(64, publish);
  if (!finish(rig, o)) return;
  for (const auto& p : c.d().pins) {
    if (!isOutput(p)) continue;
    // Only the presence of the pin's id counts here, not the position or the value. Audio outputs
    // are looked up among the streaming declarations, control outputs among the values sent.
    bool seen = false;
    if (isAudio(p)) {
      for (int i = 0; i < rig.host.declarationCount; ++i)
        seen |= rig.host.declarations[i].pinId == p.id;
    } else {
      for (int i = 0; i < rig.host.valueCount; ++i)
        seen |= rig.host.values[i].pinId == p.id;
    }
    if (!seen)
      o.fail("the initial update publishes nothing for output " + pinText(p) +
             ": the module binds no " + (isAudio(p) ? "audio" : "control") +
             " output under this id");
  }
  // Tested after the loop, so each output that stayed silent gets its own message before the check
  // stops.
  if (o.failed()) return;
  // Then the host's first values: every control input one of its datatype's size, every audio
  // input a streaming state.
  rig.run(64, rig.startPlan());
  if (!finish(rig, o)) return;
  // Both directions of a streaming change fall inside one block: on at sample 3, off at sample 9
  // with the constant 0.25, while the control values land between them at sample 5.
  Plan again;
  for (const auto& p : c.d().pins) {
    if (!isInput(p)) continue;
    if (isAudio(p))
      again.streaming(3, p.id, true).streaming(9, p.id, false, 0.25f);
    else
      again.value(5, p.id, ordinaryValue(p, c.rng));
  }
  // The plan was filled pin by pin, so its stamps may run 3, 9, 5, 3, 9; the sort puts them in
  // time order.
  again.sort();
  rig.run(64, again);
  finish(rig, o);
}

// A block size for a check that draws them: from the sizes chosen with --blocks when there are
// some, else any size up to `most`.
std::int32_t drawnSize(Context& c, std::int32_t most) {
  // With chosen sizes `most` is not consulted, so the caller's rig must have room for the largest
  // of them. The callers get that by taking `most` from largest().
  if (c.blocksChosen) return c.blocks[c.rng.below(static_cast<std::uint32_t>(c.blocks.size()))];
  return c.rng.between(1, most);
}

std::int32_t largest(const std::vector<std::int32_t>& sizes) {
  // The list must not be empty, since the iterator is dereferenced without a test.
  return *std::max_element(sizes.begin(), sizes.end());
}

// " from 1 to 4096", or ": 64" for one.
std::string range(const std::vector<std::int32_t>& v) {
  // Works on an unsorted list, which must not be empty: {64, 1, 512} gives \" from 1 to 512\". The
  // text brings its own separator, so callers append it straight after their noun.
  auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return v.size() == 1 ? ": " + std::to_string(*lo)
                       : " from " + std::to_string(*lo) + " to " + std::to_string(*hi);
}

// First a new rig for each size, with room for exactly that size, so a module that assumes a
// larger block has no slack to hide in. Then one rig whose size changes from call to call.
void blockSizesCheck(Context& c, Outcome& o) {
  for (std::int32_t size : c.blocks) {
    AudioRig rig(c.lib(), c.d(), size, 44100.0f, c.rng.next());
    rig.run(size, rig.startPlan());
    // Block 0 has no events, block 1 starts streaming on every audio input at sample 0, and block
    // 2 has none again, so the module must carry the streaming state over by itself.
    for (int b = 0; b < 3; ++b) {
      Plan p;
      if (b == 1)
        for (const auto* pin : pins(c.d(), true, true))
          p.streaming(0, pin->id, true);
      rig.run(size, p);
    }
    if (!finish(rig, o)) return;
  }
  // Sizes changing from call to call, as a host that follows its driver's buffer does.
  std::int32_t most = c.blocksChosen ? largest(c.blocks) : 4096;
  // Room for 4096 samples covers both sources of sizes in the loop: drawnSize up to `most`, and
  // anySize up to 1024.
  AudioRig rig(c.lib(), c.d(), most, 48000.0f, c.rng.next());
  // The sizes chosen may all be below 64: with 32 as the largest, the rig has room for 32 samples
  // and the first block must be 32 too.
  rig.run(std::min(64, most), rig.startPlan());
  for (int b = 0, n = c.scaled(20); b < n; ++b) {
    // The condition groups as (chosen or chance) ? drawnSize : anySize. Chosen sizes are thus the
    // only ones used; without them, about half the blocks take any length from 1 to 4096 and the
    // rest one from the fixed list.
    std::int32_t size = c.blocksChosen || c.rng.chance(0.5) ? drawnSize(c, most) : anySize(c.rng);
    Plan p;
    addEvents(p, c.d(), c.rng, size, 4, false);
    rig.run(size, p);
  }
  if (finish(rig, o)) o.note(std::to_string(c.blocks.size()) + " block sizes" + range(c.blocks));
}

void sampleRatesCheck(Context& c, Outcome& o) {
  // 512 samples are the limit only when no sizes were chosen; otherwise the rig must hold the
  // largest choice, because drawnSize may return it.
  std::int32_t most = c.blocksChosen ? largest(c.blocks) : 512;
  for (float rate : c.rates) {
    AudioRig rig(c.lib(), c.d(), most, rate, c.rng.next());
    rig.run(most, rig.startPlan());
    // The two added to the scaled count keep a couple of random blocks per rate even where scaling
    // leaves few.
    for (int b = 0, n = 2 + c.scaled(2); b < n; ++b) {
      std::int32_t size = drawnSize(c, most);
      Plan p;
      addEvents(p, c.d(), c.rng, size, 6, false);
      rig.run(size, p);
    }
    if (!finish(rig, o)) return;
  }
  // The rates are floats; copying them to integers lets range() print 44100 rather than
  // 44100.000000. A fraction of a hertz would be cut off, in the note only.
  std::vector<std::int32_t> hz(c.rates.begin(), c.rates.end());
  o.note(std::to_string(c.rates.size()) + " rates" + range(hz) + " Hz");
}

// Every rate and block size for many blocks each, with ordinary and edge values, the way a
// long session in a host goes.
void longRunCheck(Context& c, Outcome& o) {
  // Needs no test for chosen sizes, unlike the checks above, because each block size below comes
  // straight from c.blocks.
  std::int32_t most = largest(c.blocks);
  for (float rate : c.rates) {
    AudioRig rig(c.lib(), c.d(), most, rate, c.rng.next());
    rig.run(std::min(64, most), rig.startPlan());
    for (int b = 0, n = c.scaled(30); b < n; ++b) {
      std::int32_t size = c.blocks[c.rng.below(static_cast<std::uint32_t>(c.blocks.size()))];
      Plan p;
      // The limit on events grows with the block, so long blocks are not left nearly empty: 3 at
      // 64 samples, 66 at 4096. About one block in ten gets edge values instead of ordinary ones.
      addEvents(p, c.d(), c.rng, size, 2 + size / 64, c.rng.chance(0.1));
      rig.run(size, p);
      if (!rig.ok()) break;
    }
    if (!finish(rig, o)) return;
  }
  std::vector<std::int32_t> hz(c.rates.begin(), c.rates.end());
  // The block total is rates times scaled blocks, so 5 rates of 30 blocks give 150. The start
  // block of each rig is not counted.
  o.note(std::to_string(c.rates.size()) + " rates" + range(hz) + " Hz, " +
         std::to_string(c.blocks.size()) + " block sizes" + range(c.blocks) + ", " +
         std::to_string(c.rates.size() * static_cast<std::size_t>(c.scaled(30))) + " blocks");
}

void spansCheck(Context& c, Outcome& o) {
  // Many time stamps per block, so the module's routine runs over many short spans.
  AudioRig rig(c.lib(), c.d(), 512, 48000.0f, c.rng.next());
  rig.run(512, rig.startPlan());
  for (int b = 0, n = c.scaled(30); b < n; ++b) {
    std::int32_t size = c.rng.between(2, 512);
    Plan p;
    // Up to 72 events in a block of 512. A block of 2 samples may still get 8, so several events
    // must share a stamp, which tests changes with no samples between them.
    addEvents(p, c.d(), c.rng, size, 8 + size / 8, false);
    rig.run(size, p);
    if (!rig.ok()) break;
  }
  finish(rig, o);
}

void randomEventsCheck(Context& c, Outcome& o) {
  AudioRig rig(c.lib(), c.d(), 1024, 44100.0f, c.rng.next());
  rig.run(64, rig.startPlan());
  for (int b = 0, n = c.scaled(40); b < n; ++b) {
    std::int32_t size = anySize(c.rng);
    Plan p;
    // A stricter run allows more events per block: at strictness 5 the limit is 7.
    addEvents(p, c.d(), c.rng, size, 2 + c.strictness, false);
    rig.run(size, p);
    if (!rig.ok()) break;
  }
  finish(rig, o);
}

// A held NaN counts as unchanged, which plain equality would deny, since NaN differs from itself.
// There is no tolerance otherwise, though 0 and -0 compare equal.
bool sameValue(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Replays the declarations against the rendered samples, one output at a time. The view of an
// output lives on between blocks, so a value declared static in one block must still hold in later
// ones until the next declaration.
void streamingStateCheck(Context& c, Outcome& o) {
  auto outs = pins(c.d(), false, true);
  if (outs.empty()) return o.skip("no audio outputs");
  // At size 1 each event and declaration falls on a block's only sample, so a hold is tested
  // purely across blocks; 37 puts the block ends at uneven places.
  for (std::int32_t size : {64, 1, 37}) {
    AudioRig rig(c.lib(), c.d(), size, 48000.0f, c.rng.next());
    // The host's view of each output: its declared state and, while static, its one value.
    struct View {
      // Until an output's first declaration `known` stays false and its samples are not judged.
      bool known = false, streaming = false, haveValue = false;
      float value = 0.0f;
      // Where the latest declaration was made, kept only for the failure message.
      int since = 0, sinceBlock = 0;
    };
    std::vector<View> views(outs.size());
    // First each audio input in turn starts and stops streaming, then changes come at random.
    auto inputs = pins(c.d(), true, true);
    // Block 0 is the start plan, then each input takes four blocks: on, quiet, off, quiet. With 2
    // inputs the walk is 9 blocks: input 0 starts in block 1 and stops in block 3, input 1 starts
    // in block 5 and stops in block 7.
    int walk = 1 + 4 * static_cast<int>(inputs.size());
    for (int b = 0, n = walk + c.scaled(30); b < n; ++b) {
      Plan p = b == 0 ? rig.startPlan() : Plan();
      if (b > 0 && b < walk && (b - 1) % 2 == 0) {
        std::size_t k = static_cast<std::size_t>((b - 1) / 4);
        p.streaming(c.rng.between(0, size - 1), inputs[k]->id, (b - 1) % 4 == 0,
                    ordinaryValue(*inputs[k], c.rng).f);
      }
      // Most blocks after the walk have no events, which leaves long stretches for a static output
      // to drift in.
      if (b >= walk && c.rng.chance(0.3)) addEvents(p, c.d(), c.rng, size, 3, false);
      // When run returns false the block is not compared and the views stay as they are, to be
      // continued by the next block that does run.
      if (!rig.run(size, p)) continue;
      if (!finish(rig, o)) return;
      for (std::size_t k = 0; k < outs.size(); ++k) {
        View& v = views[k];
        const float* s = rig.buffer(outs[k]->id);
        // The declarations of all outputs share one list, so the cursor starts again at 0 for each
        // output. It only moves forward, which relies on an output's declarations being listed by
        // rising position.
        int next = 0;
        for (std::int32_t i = 0; i < size; ++i) {
          for (; next < rig.host.declarationCount; ++next) {
            const auto& d = rig.host.declarations[next];
            if (d.pinId != outs[k]->id) continue;
            // A declaration ahead of sample i stays under the cursor until its turn: one at 20
            // leaves samples 0 to 19 under the old state and governs sample 20 itself.
            if (d.position > i) break;
            v.known = true;
            v.streaming = d.streaming;
            // Every declaration, even static after static, opens a new hold, so the output may
            // settle on another value at that sample.
            v.haveValue = false;
            v.since = d.position;
            // Less one, to give the index of the current block counted from 0.
            v.sinceBlock = rig.blocks() - 1;
          }
          if (!v.known || v.streaming) continue;
          // The first sample of a hold becomes the reference, and every later one is compared with
          // it rather than with its neighbour, so a slow drift cannot pass in small steps.
          if (!v.haveValue) {
            v.value = s[i];
            v.haveValue = true;
          } else if (!sameValue(s[i], v.value)) {
            char buf[64];
            // Nine significant digits tell any two different floats apart, so the message never
            // shows the same number twice for values that differ.
            std::snprintf(buf, sizeof buf, "%.9g where it held %.9g", static_cast<double>(s[i]),
                          static_cast<double>(v.value));
            return o.fail("output " + pinText(*outs[k]) + " was declared not streaming at sample " +
                          std::to_string(v.since) + " of block " + std::to_string(v.sinceBlock) +
                          " of " + std::to_string(size) + ", but changes: sample " +
                          std::to_string(i) + " of block " + std::to_string(rig.blocks() - 1) +
                          " is " + buf);
          }
        }
      }
    }
  }
}

// Lets the module fall asleep on quiet inputs, then changes all inputs at once and looks for a
// sign of life. Staying awake is allowed and only noted.
void sleepCheck(Context& c, Outcome& o) {
  AudioRig rig(c.lib(), c.d(), 64, 48000.0f, c.rng.next());
  rig.run(64, rig.startPlan());
  // The module has 20 quiet blocks of 64 to fall asleep in: 1280 samples, about 27 ms at 48 kHz.
  for (int b = 0; b < 20 && !rig.asleep(); ++b)
    rig.run(64, Plan());
  if (!finish(rig, o)) return;
  if (!rig.asleep()) return o.note("stays awake with static inputs");
  auto controls = pins(c.d(), true, false), audios = pins(c.d(), true, true);
  if (controls.empty() && audios.empty()) return o.note("sleeps; it has no inputs to wake it");
  // Events for a sleeping module: the host calls it again, and it must take them.
  Plan wake;
  // All wake events share this one stamp, so the inputs change together.
  std::int32_t t = c.rng.between(0, 63);
  for (const auto* p : audios)
    wake.streaming(t, p->id, true);
  for (const auto* p : controls) {
    // Each value is moved off its default so that the event carries a change: 0.5 becomes 1.5,
    // false becomes true, an enum takes the first choice with another number. An enum with a
    // single choice keeps its default.
    host::PinValue v = host::defaultValue(*p);
    switch (p->datatype) {
    case host::Datatype::Float:
      v.f = v.f + 1.0f;
      break;
    case host::Datatype::Bool:
      v.b = !v.b;
      break;
    case host::Datatype::Enum:
      for (const auto& ch : host::choices(*p))
        if (ch.value != v.i) {
          v.i = ch.value;
          break;
        }
      break;
    default:
      v.i = v.i + 1;
    }
    wake.value(t, p->id, v);
  }
  // The outputs are filled with an unlikely value beforehand, so a sample that differs afterwards
  // proves a write, even a write of silence. The fill must come after the sleep loop and before
  // the wake block.
  const float marker = 12345.678f;
  for (const auto* p : pins(c.d(), false, true))
    std::fill_n(rig.buffer(p->id), 64, marker);
  rig.run(64, wake);
  if (!finish(rig, o)) return;
  bool wrote = false;
  for (const auto* p : pins(c.d(), false, true))
    for (int i = 0; i < 64; ++i)
      wrote |= rig.buffer(p->id)[i] != marker;
  // Either sign is enough: something sent to the host, or one changed sample. A module that
  // answers with only a control value passes.
  if (rig.host.sent == 0 && !wrote)
    o.fail("asked to sleep, then ignored the events that should wake it: it sent nothing and "
           "wrote no output");
}

// Heap calls, locks, waits, sleeps, file and console I/O and new threads, counted on the thread
// that runs processBlock and only while it runs.
void realtimeCheck(Context& c, Outcome& o) {
  if (!host::RtWatch::available()) return o.skip("no watch of the calls on this platform");
  std::string unseen;
  // The text has two uses: when the watch cannot start it is the reason for skipping, and when it
  // does start, any text left in it is added as a note to a passing result.
  if (!host::RtWatch::watch(c.lib().path(), unseen)) return o.skip(unseen);
  AudioRig rig(c.lib(), c.d(), 1024, 44100.0f, c.rng.next());
  // Switched on before the first block, so the calls made while taking the start events count as
  // well.
  rig.watchCalls = true;
  rig.run(256, rig.startPlan());
  for (int b = 0, n = c.scaled(20); b < n; ++b) {
    std::int32_t size = anySize(c.rng);
    Plan p;
    addEvents(p, c.d(), c.rng, size, 6, false);
    rig.run(size, p);
  }
  if (!finish(rig, o)) return;
  // The calls are summed over all blocks and judged once at the end; a problem seen by the rig
  // comes first, since finish has already returned for it.
  if (rig.calls.total() > 0)
    return o.fail(rig.calls.describe("processBlock") + ", over " + std::to_string(rig.blocks()) +
                  " blocks");
  if (!unseen.empty()) o.note(unseen);
}

void specialValuesCheck(Context& c, Outcome& o) {
  AudioRig rig(c.lib(), c.d(), 256, 44100.0f, c.rng.next());
  // Set before the first block, so the special samples reach the audio inputs from the start,
  // along with the edge values sent as events.
  rig.signal = AudioRig::Signal::Special;
  rig.run(256, rig.startPlan());
  // Every input at every edge value, one after the other, then mixed at random.
  for (const auto& p : c.d().pins) {
    if (!isInput(p) || p.datatype == host::Datatype::String) continue;
    if (isAudio(p)) {
      for (float v : extremeSamples()) {
        Plan plan;
        // Each edge value gets a block of its own, at a random sample of 64, with a coin deciding
        // between streaming and static, so a problem can be tied to one value.
        plan.streaming(c.rng.between(0, 63), p.id, c.rng.chance(0.5), v);
        rig.run(64, plan);
      }
    } else {
      for (const auto& v : extremeValues(p)) {
        Plan plan;
        plan.value(c.rng.between(0, 63), p.id, v);
        rig.run(64, plan);
      }
    }
  }
  for (int b = 0, n = c.scaled(10); b < n; ++b) {
    Plan p;
    // Up to 8 edge values across the inputs in 128 samples, so they also meet in combinations the
    // walk above does not produce.
    addEvents(p, c.d(), c.rng, 128, 8, true);
    rig.run(128, p);
    if (!rig.ok()) break;
  }
  finish(rig, o);
}

// Returns the seconds taken by `blocks` blocks of 256 samples. Building the rig and the block that
// takes the start events lie outside the clock, so only steady running is measured.
double timeBlocks(const Context& c, AudioRig::Signal signal, std::uint64_t seed, int blocks) {
  AudioRig rig(c.lib(), c.d(), 256, 48000.0f, seed);
  rig.signal = signal;
  Plan start = rig.startPlan();
  for (const auto* p : pins(c.d(), true, true))
    start.streaming(0, p->id, true);
  for (const auto* p : pins(c.d(), true, false))
    if (p->datatype == host::Datatype::Float) {
      host::PinValue v = host::defaultValue(*p);
      // 1e-39 lies below the smallest normal float, about 1.18e-38, so float controls feed
      // denormals too. This keeps the comparison meaningful for modules without audio inputs.
      v.f = signal == AudioRig::Signal::Denormal ? 1e-39f : 0.25f;
      start.value(0, p->id, v);
    }
  rig.run(256, start);
  auto t0 = std::chrono::steady_clock::now();
  for (int b = 0; b < blocks; ++b)
    rig.run(256, Plan());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void denormalsCheck(Context& c, Outcome& o) {
  // Skipped only when there is neither an audio input nor an audio output; a module with outputs
  // alone is still timed through its float controls.
  if (pins(c.d(), true, true).empty() && pins(c.d(), false, true).empty())
    return o.skip("no audio pins");
  int blocks = c.scaled(20);
  // One seed serves all six timings, so the two sides differ in the kind of signal and the control
  // values that go with it.
  std::uint64_t seed = c.rng.next();
  double normal = 1e9, denormal = 1e9;
  // An interruption can only add time, so the least of three is closest to the true cost. Taking
  // turns spreads a slow spell of the machine over both sides.
  for (int round = 0; round < 3; ++round) {
    normal = std::min(normal, timeBlocks(c, AudioRig::Signal::Noise, seed, blocks));
    denormal = std::min(denormal, timeBlocks(c, AudioRig::Signal::Denormal, seed, blocks));
  }
  // The lower limit avoids a division by zero when the clock sees no time pass. 6 ms against 1 ms
  // gives 6.0 and a warning; 3 ms against 1 ms gives 3.0 and a note.
  double ratio = denormal / std::max(normal, 1e-9);
  char buf[128];
  std::snprintf(buf, sizeof buf, "denormal inputs take %.1f times as long as ordinary ones", ratio);
  // Below a few microseconds per block the clock says nothing.
  if (normal < blocks * 2e-6 && denormal < blocks * 2e-6) return o.note("too fast to time");
  if (ratio > 4.0)
    o.warn(buf);
  else
    o.note(buf);
}

void determinismCheck(Context& c, Outcome& o) {
  std::uint64_t seed = c.rng.next();
  // Both instances live at the same time and take their blocks in turn, so state they share would
  // be touched by both and can show up as a difference.
  AudioRig a(c.lib(), c.d(), 512, 44100.0f, seed), b(c.lib(), c.d(), 512, 44100.0f, seed);
  Plan start = a.startPlan();
  a.run(128, start);
  b.run(128, start);
  for (int k = 0, n = c.scaled(10); k < n; ++k) {
    std::int32_t size = anySize(c.rng);
    Plan p;
    // Sizes go up to 1024 while the rigs hold 512. The limit applies to the stamps here as well as
    // to the runs, so every event stays inside its block.
    addEvents(p, c.d(), c.rng, std::min(size, 512), 4, false);
    a.run(std::min(size, 512), p);
    b.run(std::min(size, 512), p);
    if (!a.ok() || !b.ok()) break;
    // Compared after each block, so the message can name the first one that differs. The start
    // block is block 0, hence the added one.
    if (a.digest() != b.digest())
      return o.fail("two instances given the same events and signals differ from block " +
                    std::to_string(k + 1) + " on: they share state, or use memory never set");
  }
  finish(a, o);
}

// Lists that break the host's rules: the framework must keep every sample inside the block.
void rulesOrderCheck(Context& c, Outcome& o) {
  AudioRig rig(c.lib(), c.d(), 256, 44100.0f, c.rng.next());
  rig.run(256, rig.startPlan());
  for (int b = 0, n = c.scaled(10); b < n; ++b) {
    std::int32_t size = c.rng.between(1, 256);
    Plan p;
    addEvents(p, c.d(), c.rng, size, 10, false);
    // addEvents returns a sorted plan, so this gives falling stamps: 3, 10, 40 becomes 40, 10, 3.
    // The plan must not be sorted again before the run.
    std::reverse(p.events.begin(), p.events.end());
    // INT_MIN is the hardest case: negating it, or subtracting even 1 from it, overflows a 32-bit
    // integer.
    static const std::int32_t negative[] = {-1, -2, -100, INT_MIN};
    for (auto& e : p.events)
      if (c.rng.chance(0.3)) e.time = c.rng.pick(negative);
    rig.run(size, p);
    if (!rig.ok()) break;
  }
  finish(rig, o);
}

void rulesPinsCheck(Context& c, Outcome& o) {
  AudioRig rig(c.lib(), c.d(), 256, 44100.0f, c.rng.next());
  rig.run(256, rig.startPlan());
  // Ids are used as indexes into the pins below, so n is the first id that is unknown.
  std::int32_t n = static_cast<std::int32_t>(c.d().pins.size());
  for (int b = 0, blocks = c.scaled(10); b < blocks; ++b) {
    Plan p;
    for (int k = 0; k < 12; ++k) {
      PlannedEvent e;
      e.time = c.rng.between(0, 127);
      static const std::int32_t types[] = {0,
                                           1,
                                           99,
                                           105,
                                           -1,
                                           1000,
                                           EVENT_MIDI,
                                           EVENT_PIN_VALUE,
                                           EVENT_STREAM_ON,
                                           EVENT_STREAM_OFF,
                                           EVENT_INITIAL_UPDATE};
      e.type = c.rng.pick(types);
      // Unknown ids, and the described inputs with events of the wrong kind.
      std::int32_t ids[] = {n, n + 5, -1, 1000000, INT_MIN, c.rng.between(0, std::max(0, n - 1))};
      e.pinId = c.rng.pick(ids);
      // An event drawn for an output is sent to the unknown id n instead, because
      // rulesOutputsCheck covers outputs on their own. The range tests come first to guard the
      // index.
      if (e.pinId >= 0 && e.pinId < n && !isInput(c.d().pins[static_cast<std::size_t>(e.pinId)]))
        e.pinId = n;
      e.payload.resize(static_cast<std::size_t>(e.type == EVENT_MIDI ? c.rng.between(0, 64) : 4));
      for (auto& byte : e.payload)
        byte = static_cast<std::uint8_t>(c.rng.below(256));
      // A value event for a described control pin keeps its datatype's size here.
      if (e.type == EVENT_PIN_VALUE && e.pinId >= 0 && e.pinId < n) {
        const auto& pin = c.d().pins[static_cast<std::size_t>(e.pinId)];
        if (!isAudio(pin)) e.payload = ordinaryValue(pin, c.rng).bytes();
      }
      e.extra = c.rng.chance(0.3);
      p.raw(e);
    }
    // These events have the right kind and size, but their number, from -1000 to 1000, will often
    // match none of the enum's choices.
    for (const auto* pin : pins(c.d(), true, false))
      if (pin->datatype == host::Datatype::Enum) {
        host::PinValue v = host::defaultValue(*pin);
        v.i = c.rng.between(-1000, 1000);
        p.value(c.rng.between(0, 127), pin->id, v);
      }
    // Only the contents break the rules in this check; the stamps are put back in order.
    p.sort();
    rig.run(128, p);
    if (!rig.ok()) break;
  }
  finish(rig, o);
}

// Every control input meets nine sizes in two forms, so 18 blocks per input, each with a single
// event. The first form carries the bytes it claims, the second claims more than it has.
void rulesSizesCheck(Context& c, Outcome& o) {
  auto controls = pins(c.d(), true, false);
  if (controls.empty()) return o.skip("no control inputs");
  AudioRig rig(c.lib(), c.d(), 128, 44100.0f, c.rng.next());
  rig.run(128, rig.startPlan());
  static const std::int32_t sizes[] = {0, 1, 2, 3, 5, 8, 16, -1, -100};
  for (const auto* pin : controls)
    for (std::int32_t size : sizes) {
      PlannedEvent e;
      e.time = c.rng.between(0, 127);
      e.type = EVENT_PIN_VALUE;
      e.pinId = pin->id;
      // A payload cannot have a negative length, so -1 and -100 go out with no bytes while
      // dataSize still carries the negative number.
      e.payload.assign(static_cast<std::size_t>(std::max(size, 0)), 0x41);
      e.dataSize = size;
      // Always set above four bytes, since that is all a record holds inline; up to four, a coin
      // decides.
      e.extra = size > 4 || c.rng.chance(0.5);
      Plan p;
      p.raw(e);
      rig.run(128, p);
      // The record claims more than its four inline bytes.
      e.extra = false;
      e.payload.assign(4, 0x42);
      // Claims of 5, 8 and 16 stay as they are and all others become 64, so the claim is above the
      // four bytes present every time.
      e.dataSize = size > 4 ? size : 64;
      Plan q;
      q.raw(e);
      rig.run(128, q);
    }
  finish(rig, o);
}

void rulesOutputsCheck(Context& c, Outcome& o) {
  AudioRig rig(c.lib(), c.d(), 128, 44100.0f, c.rng.next());
  rig.run(128, rig.startPlan());
  for (const auto& pin : c.d().pins) {
    if (!isOutput(pin)) continue;
    // Each output has a block of its own, with events that would suit an input of its kind and
    // then a MIDI event. They are added with rising stamps, 3, 9, 11 or 5, 11, so no sort is
    // needed.
    Plan p;
    if (isAudio(pin))
      p.streaming(3, pin.id, true).streaming(9, pin.id, false);
    else
      p.value(5, pin.id, ordinaryValue(pin, c.rng));
    PlannedEvent midi;
    midi.time = 11;
    midi.type = EVENT_MIDI;
    midi.pinId = pin.id;
    // A complete MIDI message, note-on for note 60 at velocity 100, so the event is wrong only in
    // where it is addressed.
    midi.payload = {0x90, 60, 100};
    p.raw(midi);
    rig.run(128, p);
  }
  finish(rig, o);
}

void rulesBlockCheck(Context& c, Outcome& o) {
  AudioRig rig(c.lib(), c.d(), 128, 44100.0f, c.rng.next());
  rig.run(128, rig.startPlan());
  // Counts of zero and below, with no events, so nothing but the block length is out of order.
  for (std::int32_t count : {0, -1, -64})
    rig.run(count, Plan());
  for (int b = 0, n = c.scaled(4); b < n; ++b) {
    std::int32_t size = c.rng.between(1, 128);
    Plan p;
    addEvents(p, c.d(), c.rng, size, 6, false);
    static const std::int64_t late[] = {0, 1, 2, 1000, INT_MAX};
    // About half the events move to the end of the block or beyond. An offset of 0 gives `size`
    // itself, the first stamp outside: 128 in a block of 128. The plan is not sorted again, so
    // late events may also stand before earlier ones.
    for (auto& e : p.events)
      if (c.rng.chance(0.5))
        e.time =
            static_cast<std::int32_t>(std::min<std::int64_t>(size + c.rng.pick(late), INT_MAX));
    rig.run(size, p);
    if (!rig.ok()) break;
  }
  finish(rig, o);
}

} // namespace

// Adds to the caller's list and leaves earlier entries alone. An entry without the number at the
// end takes the default that Check gives that field, so a new entry should set it when the default
// does not suit.
void addAudioChecks(std::vector<Check>& out) {
  out.push_back({"pins-bound", Check::AudioSide, false,
                 "every described pin is bound under its id with its datatype", pinsBoundCheck});
  out.push_back({"block-sizes", Check::AudioSide, false,
                 "every block size chosen (35 from 1 to 4096; all at 10), fixed and changing",
                 blockSizesCheck, 3});
  out.push_back({"sample-rates", Check::AudioSide, false,
                 "every sample rate chosen (8 kHz to 192 kHz; 1 kHz to 384 kHz at 10)",
                 sampleRatesCheck, 3});
  out.push_back({"spans", Check::AudioSide, false,
                 "many events per block, so the routine runs over many short spans", spansCheck,
                 3});
  out.push_back({"random-events", Check::AudioSide, false,
                 "random values and streaming changes at random time stamps", randomEventsCheck});
  out.push_back({"streaming-state", Check::AudioSide, false,
                 "an output declared not streaming holds one value", streamingStateCheck, 3});
  out.push_back({"sleep", Check::AudioSide, false,
                 "sleep requests at block ends only, and a sleeping module wakes on events",
                 sleepCheck, 3});
  out.push_back({"real-time", Check::AudioSide, false,
                 "processBlock calls no heap, lock, wait, sleep, I/O, thread or process function "
                 "and makes no system call",
                 realtimeCheck, 3});
  out.push_back({"special-values", Check::AudioSide, false,
                 "NaN, infinities, denormals and huge values on every input", specialValuesCheck,
                 3});
  out.push_back({"denormals", Check::AudioSide, false,
                 "denormal inputs cost about what ordinary ones do", denormalsCheck, 5});
  out.push_back({"determinism", Check::AudioSide, false,
                 "two instances given the same input give the same output", determinismCheck, 3});
  out.push_back({"rule-breaking-order", Check::AudioSide, false,
                 "events out of order and at negative time stamps", rulesOrderCheck, 5});
  out.push_back({"rule-breaking-pins", Check::AudioSide, false,
                 "events for unknown pins, of unknown types, of the wrong kind", rulesPinsCheck,
                 5});
  out.push_back({"rule-breaking-sizes", Check::AudioSide, true,
                 "value events whose size does not fit the pin", rulesSizesCheck, 5});
  out.push_back({"rule-breaking-outputs", Check::AudioSide, true, "events addressed to outputs",
                 rulesOutputsCheck, 5});
  out.push_back({"rule-breaking-block", Check::AudioSide, true,
                 "empty blocks and time stamps past the block", rulesBlockCheck, 5});
  out.push_back({"long-run", Check::AudioSide, false,
                 "a long randomised run at every rate and block size", longRunCheck, 10});
}

} // namespace tessel::validate
