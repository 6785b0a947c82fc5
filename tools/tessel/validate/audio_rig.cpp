/*
 * Runs one audio instance block by block as a host would and keeps the first problem it meets. A
 * Plan holds the events of a block; run() turns it into input samples and an event list, calls the
 * instance, then checks the guards, the inputs and what CheckingHost gathered during the call. The
 * per-block state of CheckingHost is cleared just before the call and read just after it. A plan
 * has to be in time order when it reaches run(), because the input signals are built by walking it
 * once from front to back. The functions at the end supply ordinary and extreme pin values.
 */
#include "audio_rig.h"
#include "sent_block.h"

#include "call_watch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessel::validate {

namespace {

const std::uint32_t guardBits = 0x7FBADBADu; // a NaN no arithmetic produces

float guardValue() {
  float f;
  std::memcpy(&f, &guardBits, 4);
  return f;
}

// Compares bits, since a NaN never equals itself and == would miss every intact guard.
bool isGuard(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b == guardBits;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }

} // namespace

CheckingHost::CheckingHost(const host::Description& d) : d_(d) {
  // One more than the highest id, so both tables are indexed by pin id: ids 0, 2 and 7 give 8
  // entries, and the gaps stay at -1 and false.
  int n = 0;
  for (const auto& p : d.pins)
    n = std::max(n, p.id + 1);
  valueSize_.assign(static_cast<std::size_t>(n), -1);
  audioOut_.assign(static_cast<std::size_t>(n), false);
  for (const auto& p : d.pins) {
    // A negative id cannot index the tables; inputs keep -1 and false, so anything sent for them
    // becomes a finding.
    if (p.id < 0 || !host::isOutput(p)) continue;
    if (host::isAudio(p))
      audioOut_[p.id] = true;
    else
      valueSize_[p.id] = host::valueSize(p);
  }
}

// Leaves digest and totalSent alone, as they run over the whole life of the instance.
void CheckingHost::beginBlock() {
  declarationCount = 0;
  valueCount = 0;
  sleeps = 0;
  sent = 0;
  first = Finding{};
  findings = 0;
}

void CheckingHost::found(Finding::Kind kind, std::int32_t pinId, std::int32_t position,
                         std::int32_t size) {
  // Later findings only raise the count; the first is kept whole because the ones after it may
  // just follow from it.
  if (findings++ == 0) first = Finding{kind, pinId, position, size};
}

void CheckingHost::mix(const void* data, std::size_t size) { digest.bytes(data, size); }

std::int32_t CheckingHost::sendPinValue(std::int32_t blockPosition, std::int32_t pinId,
                                        std::int32_t size, const void* data) {
  ++sent;
  ++totalSent;
  // One call can break several rules. They are tested in the order sleep, position, pin, and the
  // first that fails is the one described.
  if (sleeps) found(Finding::AfterSleep, pinId, blockPosition, size);
  if (blockPosition < 0 || blockPosition >= blockSize)
    found(Finding::Position, pinId, blockPosition, size);
  // The range tests come before the lookup, so an id the description lacks never indexes the
  // table.
  bool known =
      pinId >= 0 && static_cast<std::size_t>(pinId) < valueSize_.size() && valueSize_[pinId] >= 0;
  if (!known)
    found(Finding::ValueOnOtherPin, pinId, blockPosition, size);
  else if (size != valueSize_[pinId])
    found(Finding::ValueSize, pinId, blockPosition, size);
  // Past maxDeclarations the value is no longer stored, but it still counts in sent and still
  // enters the digest.
  if (valueCount < maxDeclarations) values[valueCount++] = {blockPosition, pinId, size};
  // The leading 0, 1 or 2 tells values, streaming messages and sleep requests apart in the digest.
  std::int32_t head[3] = {0, blockPosition, pinId};
  mix(head, sizeof head);
  // The size is the module's claim, so at most 64 bytes are read: a claim of 1000 mixes in the
  // first 64. Null data or a size of 0 or less adds the head alone.
  if (data && size > 0) mix(data, static_cast<std::size_t>(std::min(size, 64)));
  return mp::MP_RESULT_OK;
}

std::int32_t CheckingHost::sendPinStreaming(std::int32_t blockPosition, std::int32_t pinId,
                                            std::int32_t isStreaming) {
  ++sent;
  ++totalSent;
  if (sleeps) found(Finding::AfterSleep, pinId, blockPosition, 0);
  if (blockPosition < 0 || blockPosition >= blockSize)
    found(Finding::Position, pinId, blockPosition, 0);
  bool known = pinId >= 0 && static_cast<std::size_t>(pinId) < audioOut_.size() && audioOut_[pinId];
  if (!known) found(Finding::StreamingOnOtherPin, pinId, blockPosition, 0);
  if (declarationCount < maxDeclarations)
    declarations[declarationCount++] = {blockPosition, pinId, isStreaming != 0};
  // The digest takes the flag as sent, so 1 and 2 differ here although both are stored as true
  // above.
  std::int32_t head[4] = {1, blockPosition, pinId, isStreaming};
  mix(head, sizeof head);
  return mp::MP_RESULT_OK;
}

// The request takes effect after the block: run() reads sleeps once the call is back and sets
// asleep_ from it.
std::int32_t CheckingHost::requestSleep() {
  if (sleeps) found(Finding::AfterSleep, -1, -1, 0);
  ++sleeps;
  std::int32_t head = 2;
  mix(&head, sizeof head);
  return mp::MP_RESULT_OK;
}

std::string CheckingHost::describe(const Finding& f) const {
  auto pinName = [&](std::int32_t id) {
    for (const auto& p : d_.pins)
      if (p.id == id)
        return pinText(p) + " (" + host::directionText(p) +
               (host::isAudio(p) ? " audio" : " " + host::datatypeText(p)) + ")";
    return "pin " + std::to_string(id) + ", which the description does not have";
  };
  // Uses the current count, so the text has to be made before the next beginBlock(): 3 findings
  // give "(and 2 more)".
  std::string more = findings > 1 ? " (and " + std::to_string(findings - 1) + " more)" : "";
  switch (f.kind) {
  case Finding::ValueOnOtherPin:
    return "sent a value for " + pinName(f.pinId) + ", which is no control output" + more;
  case Finding::ValueSize:
    // The index holds because ValueSize is filed only for a pin that passed the lookup in
    // sendPinValue.
    return "sent " + std::to_string(f.size) + " bytes for " + pinName(f.pinId) +
           ", whose values are " + std::to_string(valueSize_[f.pinId]) + " bytes" + more;
  case Finding::StreamingOnOtherPin:
    return "declared streaming for " + pinName(f.pinId) + ", which is no audio output" + more;
  case Finding::Position:
    return "sent for " + pinName(f.pinId) + " at position " + std::to_string(f.position) +
           ", outside the block of " + std::to_string(blockSize) + more;
  case Finding::AfterSleep:
    return f.pinId < 0
               ? "asked to sleep twice in one block" + more
               : "sent for " + pinName(f.pinId) + " after asking to sleep in the same block" + more;
  case Finding::None:
    break;
  }
  return {};
}

Plan& Plan::value(std::int32_t time, std::int32_t pinId, const host::PinValue& v) {
  PlannedEvent e;
  e.time = time;
  e.type = EVENT_PIN_VALUE;
  e.pinId = pinId;
  e.payload = v.bytes();
  events.push_back(std::move(e));
  return *this;
}

Plan& Plan::streaming(std::int32_t time, std::int32_t pinId, bool on, float constant) {
  PlannedEvent e;
  e.time = time;
  e.type = on ? EVENT_STREAM_ON : EVENT_STREAM_OFF;
  e.pinId = pinId;
  e.constant = constant;
  events.push_back(std::move(e));
  return *this;
}

Plan& Plan::initialUpdate(std::int32_t time) {
  PlannedEvent e;
  e.time = time;
  e.type = EVENT_INITIAL_UPDATE;
  // The event concerns the whole instance, so it carries -1 in place of a pin id.
  e.pinId = -1;
  events.push_back(std::move(e));
  return *this;
}

Plan& Plan::raw(const PlannedEvent& e) {
  events.push_back(e);
  return *this;
}

// Needed when events were added out of order. With events at 10 and then 0, fillInputs would stop
// at the first and apply the second only from sample 10.
void Plan::sort() {
  std::stable_sort(events.begin(), events.end(),
                   [](const PlannedEvent& a, const PlannedEvent& b) { return a.time < b.time; });
}

host::EventList Plan::list() const {
  host::EventList l;
  for (const auto& e : events) {
    MpEventRecord r{};
    r.timeStamp = e.time;
    r.eventType = e.type;
    r.pinId = e.pinId;
    // A dataSize other than -1 overrides the real length, which lets a raw event claim more or
    // fewer bytes than its payload has.
    r.dataSize = e.dataSize != -1 ? e.dataSize : static_cast<std::int32_t>(e.payload.size());
    // Up to 4 bytes fit in the record itself. A longer payload, or one marked extra, is passed by
    // pointer into this plan, so changing events afterwards can leave the record dangling.
    if (e.extra || e.payload.size() > 4) {
      r.extraData = e.payload.empty() ? nullptr : e.payload.data();
    } else if (!e.payload.empty()) {
      std::memcpy(r.inlineData, e.payload.data(), e.payload.size());
    }
    l.record(r);
  }
  return l;
}

AudioRig::AudioRig(const host::Library& lib, const host::Description& d, int maxBlock, float rate,
                   std::uint64_t seed)
    : host(d), description(d), maxBlock_(maxBlock), rng_(seed) {
  host.record = false;
  // Set before the instance is made, because makeInstance already gets this host and may ask it.
  host.sampleRate = rate;
  host.blockSize = maxBlock;
  {
    // The inner scope ends the mark as soon as the instance exists, so the attach calls below are
    // timed on their own.
    WatchedCall watched(Call::MakeInstance);
    instance = std::make_unique<host::AudioInstance>(lib, host::toUtf16(d.id), host);
  }
  for (const auto& p : d.pins) {
    if (!host::isAudio(p)) continue;
    Buffer b;
    b.pinId = p.id;
    b.input = host::isInput(p);
    // With maxBlock 512 this is 640 floats: 64 guards, the block from index 64, and 64 guards from
    // index 576.
    b.data.assign(static_cast<std::size_t>(maxBlock + 2 * guardSamples), guardValue());
    std::fill_n(b.data.begin() + guardSamples, maxBlock, 0.0f);
    // An input without any stream event so far holds its pin's default.
    b.constant = host::defaultValue(p).asFloat();
    if (b.input) b.copy.assign(static_cast<std::size_t>(maxBlock), 0.0f);
    buffers_.push_back(std::move(b));
  }
  // The instance gets a pointer just behind the front guard, so data must not be resized from here
  // on.
  for (auto& b : buffers_)
    if (WatchedCall watched(Call::AttachBuffer, b.pinId);
        instance->attach(b.pinId, b.data.data() + guardSamples) != mp::MP_RESULT_OK)
      problem("attachBuffer for pin " + std::to_string(b.pinId) + " did not succeed");
}

// Releases the instance by hand, inside the watch and while the buffers still exist. Left to
// member destruction, buffers_ would go first, as it is declared after instance.
AudioRig::~AudioRig() {
  WatchedCall watched(Call::Release);
  instance.reset();
}

// Everything is at time 0 with the initial update in front, so the plan needs no sort().
Plan AudioRig::startPlan() const {
  Plan p;
  p.initialUpdate(0);
  for (const auto& pin : description.pins) {
    if (!host::isInput(pin)) continue;
    if (host::isAudio(pin))
      p.streaming(0, pin.id, false, host::defaultValue(pin).asFloat());
    else
      p.value(0, pin.id, host::defaultValue(pin));
  }
  return p;
}

// Null when the id belongs to no audio pin.
float* AudioRig::buffer(std::int32_t pinId) {
  for (auto& b : buffers_)
    if (b.pinId == pinId) return b.data.data() + guardSamples;
  return nullptr;
}

float AudioRig::sample(Buffer&) {
  switch (signal) {
  case Signal::Noise:
    return rng_.uniform(-1.0f, 1.0f);
  case Signal::Special:
    return extremeSample(rng_);
  case Signal::Denormal:
    // The smallest normal float is about 1.18e-38, so with a factor no larger than 1 each product
    // is a denormal or zero.
    return rng_.uniform(-1.0f, 1.0f) * 1e-39f;
  case Signal::Ramp:
    // ramp_ is shared by the inputs and carries over between blocks: a second streaming input goes
    // on where the first one's block ended.
    ramp_ += 0.001f;
    if (ramp_ > 1.0f) ramp_ = -1.0f;
    return ramp_;
  }
  return 0.0f;
}

// Needs count of at least 1, since event times are clamped to count - 1. The streaming state and
// constant stay in the buffer, so an input goes on as it was until an event changes it.
void AudioRig::fillInputs(std::int32_t count, const Plan& plan) {
  for (auto& b : buffers_) {
    if (!b.input) continue;
    float* s = b.data.data() + guardSamples;
    // Starts again for each buffer, so every input sees the whole plan.
    std::size_t next = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      // Streaming events take effect at their (clamped) time stamp, as the host plays them.
      while (next < plan.events.size()) {
        const PlannedEvent& e = plan.events[next];
        // In a block of 64, a time of -5 acts at sample 0 and a time of 100 at sample 63.
        std::int32_t t = std::min(std::max(e.time, 0), count - 1);
        if (t > i) break;
        if (e.pinId == b.pinId && e.type == EVENT_STREAM_ON) b.streaming = true;
        if (e.pinId == b.pinId && e.type == EVENT_STREAM_OFF) {
          b.streaming = false;
          b.constant = e.constant;
        }
        ++next;
      }
      s[i] = b.streaming ? sample(b) : b.constant;
    }
    // checkAfter compares against this copy to notice a module that writes into its input.
    std::copy_n(s, count, b.copy.begin());
  }
}

void AudioRig::problem(const std::string& what) {
  // blocks_ is raised only after the checks, so the number is the zero-based index of the block
  // that just ran.
  if (problem_.empty()) problem_ = what + " (block " + std::to_string(blocks_) + ")";
}

void AudioRig::checkAfter(std::int32_t count) {
  // Comes first, so a broken host call is reported ahead of a damaged buffer in the same block.
  if (host.findings) problem(host.describe(host.first));
  for (auto& b : buffers_) {
    const float* s = b.data.data() + guardSamples;
    auto name = [&] {
      for (const auto& p : description.pins)
        if (p.id == b.pinId) return pinText(p);
      return std::string("a pin");
    };
    for (int i = 0; i < guardSamples; ++i)
      if (!isGuard(b.data[static_cast<std::size_t>(i)])) {
        // Index 63 is reported as sample -1, the one right before the block.
        problem("wrote " + name() + " at sample " + std::to_string(i - guardSamples) +
                ", before the block of " + std::to_string(count));
        // Put back here because run() refills only what lies behind the block.
        b.data[static_cast<std::size_t>(i)] = guardValue();
      }
    // Starts right after the processed samples, not at the rear guard: after a block of 10 it
    // begins at index 74, so unused room up to maxBlock is checked too.
    for (std::size_t i = static_cast<std::size_t>(guardSamples + count); i < b.data.size(); ++i)
      if (!isGuard(b.data[i])) {
        problem("wrote " + name() + " at sample " + std::to_string(i - guardSamples) +
                ", past the block of " + std::to_string(count));
        break;
      }
    if (b.input)
      for (std::int32_t i = 0; i < count; ++i)
        if (!sameBits(s[i], b.copy[static_cast<std::size_t>(i)])) {
          problem("wrote into input " + name() + " at sample " + std::to_string(i));
          break;
        }
    if (!b.input) {
      for (std::int32_t i = 0; i < count; ++i)
        digest_.sample(s[i]);
    }
  }
}

bool AudioRig::run(std::int32_t count, const Plan& plan) {
  // Nothing is touched on this path: the block count, the digests and the findings stay as the
  // last real block left them.
  if (asleep_ && plan.empty()) return false;
  // The buffers are handled with this clamped count, while the module gets the count as given.
  std::int32_t n = std::max(0, std::min(count, maxBlock_));
  // Samples of a longer block before would look like writes past the end: 16 after 64 turns
  // samples 16 to 63 back into guards.
  for (auto& b : buffers_)
    std::fill(b.data.begin() + guardSamples + n, b.data.end(), guardValue());
  if (n > 0) fillInputs(n, plan);
  // The list points into plan, so both have to stay alive until process returns.
  host::EventList list = plan.list();
  WatchedCall watched(Call::ProcessBlock, count); // to the end: the checks after it are quick
  SendingBlock sending({&plan, &description, count, blocks_});
  host.beginBlock();
  // A block without events passes a null list, not an empty one.
  const host::EventList* events = plan.empty() ? nullptr : &list;
  if (watchCalls)
    host::RtWatch::runArmed(calls, {blocks_, count}, [&] { instance->process(count, events); });
  else
    instance->process(count, events);
  checkAfter(n);
  // Set afresh by each block that runs, so a module woken by an event stays awake unless it asks
  // to sleep again.
  asleep_ = host.sleeps > 0;
  ++blocks_;
  return true;
}

host::PinValue ordinaryValue(const host::PinInfo& pin, Rng& rng) {
  host::PinValue v = host::defaultValue(pin);
  // One draw in five keeps the default. For a float the rest splits evenly, about 40% from the
  // common values and 40% from the uniform range.
  if (rng.chance(0.2)) return v;
  switch (pin.datatype) {
  case host::Datatype::Float: {
    static const float common[] = {0.0f, 1.0f, -1.0f, 0.1f, 0.05f, 0.5f, 2.0f, 100.0f};
    v.f = rng.chance(0.5) ? rng.pick(common) : rng.uniform(-2.0f, 2.0f);
    break;
  }
  case host::Datatype::Enum: {
    auto c = host::choices(pin);
    // An enum pin without choices keeps its default.
    if (!c.empty()) v.i = c[rng.below(static_cast<std::uint32_t>(c.size()))].value;
    break;
  }
  case host::Datatype::Int:
    v.i = rng.between(-100, 200);
    break;
  case host::Datatype::Bool:
    v.b = rng.chance(0.5);
    break;
  case host::Datatype::String: {
    static const char16_t* texts[] = {u"", u"a", u"some text", u"C:\\tuning\\x.scl"};
    v.s = rng.pick(texts);
    break;
  }
  case host::Datatype::Unknown:
    break;
  }
  return v;
}

const std::vector<float>& extremeSamples() { return host::extremeFloats(); }

float extremeSample(Rng& rng) {
  const auto& v = extremeSamples();
  return v[rng.below(static_cast<std::uint32_t>(v.size()))];
}

std::vector<host::PinValue> extremeValues(const host::PinInfo& pin) {
  std::vector<host::PinValue> out;
  // The entry for the datatype fills the list, starting from the pin's default.
  host::datatypeInfo(pin.datatype).extremes(host::defaultValue(pin), out);
  return out;
}

host::PinValue extremeValue(const host::PinInfo& pin, Rng& rng) {
  auto all = extremeValues(pin);
  // The list must hold at least one value, since the index is drawn below its size.
  return all[rng.below(static_cast<std::uint32_t>(all.size()))];
}

std::string pinText(const host::PinInfo& p) {
  return "pin " + std::to_string(p.id) + " \"" + p.name + "\"";
}

} // namespace tessel::validate
