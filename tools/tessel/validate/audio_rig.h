// The validator's host for one audio-side instance: guarded buffers on every audio pin, input
// signals that keep the host's rules (a static input holds one value), and host services that
// check every call of the module as it arrives.
#pragma once

#include "fnv1a.h"
#include "pin_value.h"
#include "rng.h"
#include "rt_watch.h"
#include "tessel_host.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessel::validate {

// The host's audio services. Each call is checked against the description when it arrives; the
// findings and what checks read afterwards go to storage reserved up front, so the host
// allocates nothing while processBlock runs.
class CheckingHost : public host::AudioHost {
public:
  explicit CheckingHost(const host::Description& d);

  std::int32_t MP_STDCALL sendPinValue(std::int32_t blockPosition, std::int32_t pinId,
                                       std::int32_t size, const void* data) override;
  std::int32_t MP_STDCALL sendPinStreaming(std::int32_t blockPosition, std::int32_t pinId,
                                           std::int32_t isStreaming) override;
  std::int32_t MP_STDCALL requestSleep() override;

  struct Declaration {
    std::int32_t position, pinId;
    bool streaming;
  };
  struct Value {
    std::int32_t position, pinId, size;
  };
  struct Finding {
    enum Kind { None, ValueOnOtherPin, ValueSize, StreamingOnOtherPin, Position, AfterSleep };
    Kind kind = None;
    std::int32_t pinId = 0, position = 0, size = 0;
  };
  static constexpr int maxDeclarations = 4096;

  void beginBlock();
  std::string describe(const Finding& f) const;

  // This block.
  Declaration declarations[maxDeclarations];
  int declarationCount = 0;
  Value values[maxDeclarations];
  int valueCount = 0;
  int sleeps = 0;
  int sent = 0; // values and streaming messages
  Finding first;
  int findings = 0;
  // The whole life: a digest of everything sent, to compare runs.
  host::Fnv1a64 digest;
  long totalSent = 0;

private:
  void found(Finding::Kind kind, std::int32_t pinId, std::int32_t position, std::int32_t size);
  void mix(const void* data, std::size_t size);
  const host::Description& d_;
  std::vector<int> valueSize_; // per pin id: size of a control output's value, else -1
  std::vector<bool> audioOut_; // per pin id
};

// One event the validator means to send; events that break the host's rules are made with raw().
struct PlannedEvent {
  std::int32_t time = 0, type = 0, pinId = 0;
  std::vector<std::uint8_t> payload;
  float constant = 0.0f;      // stream-off: the value the input holds from here
  std::int32_t dataSize = -1; // when not -1, the record claims this size
  bool extra = false;         // payload behind extraData even when it fits inline
};

class Plan {
public:
  Plan& value(std::int32_t time, std::int32_t pinId, const host::PinValue& v);
  Plan& streaming(std::int32_t time, std::int32_t pinId, bool on, float constant = 0.0f);
  Plan& initialUpdate(std::int32_t time);
  Plan& raw(const PlannedEvent& e);
  // Orders the events by time stamp, keeping the order of equal ones.
  void sort();
  bool empty() const { return events.empty(); }
  // The host's linked list; it points into this plan, which must outlive it.
  host::EventList list() const;

  std::vector<PlannedEvent> events;
};

class AudioRig {
public:
  enum class Signal { Noise, Special, Denormal, Ramp };

  AudioRig(const host::Library& lib, const host::Description& d, int maxBlock, float rate,
           std::uint64_t seed);
  ~AudioRig();
  AudioRig(const AudioRig&) = delete;
  AudioRig& operator=(const AudioRig&) = delete;

  // The first block of a host: the initial update, every control input at its default and every
  // audio input static at its default.
  Plan startPlan() const;

  // One block as the host runs it. Returns false without calling the module when it sleeps and
  // the plan holds no events, as the host would not call it then.
  bool run(std::int32_t count, const Plan& plan);

  bool ok() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }
  bool asleep() const { return asleep_; }
  int blocks() const { return blocks_; }
  // An audio pin's buffer, the samples of the last block at [0, count).
  float* buffer(std::int32_t pinId);
  // Digest of every output sample written so far and of everything sent.
  std::uint64_t digest() const { return digest_.value() ^ host.digest.value(); }

  static constexpr int guardSamples = 64;

  CheckingHost host;
  std::unique_ptr<host::AudioInstance> instance;
  Signal signal = Signal::Noise;
  // When set, every processBlock call is watched and what it called is counted here.
  bool watchCalls = false;
  host::RtTally calls;
  const host::Description& description;

private:
  struct Buffer {
    std::int32_t pinId;
    bool input;
    std::vector<float> data; // guard, maxBlock samples, guard
    std::vector<float> copy; // an input's samples as given
    bool streaming = false;
    float constant = 0.0f;
  };
  float sample(Buffer& b);
  void fillInputs(std::int32_t count, const Plan& plan);
  void checkAfter(std::int32_t count);
  void problem(const std::string& what);

  int maxBlock_;
  std::vector<Buffer> buffers_;
  Rng rng_;
  float ramp_ = 0.0f;
  bool asleep_ = false;
  int blocks_ = 0;
  host::Fnv1a64 digest_;
  std::string problem_;
};

// A pin as the checks name it: pin 3 "Freq".
std::string pinText(const host::PinInfo& p);

// Values a host may send a pin: its default, its choices, ordinary numbers.
host::PinValue ordinaryValue(const host::PinInfo& pin, Rng& rng);
// Values at the edges: NaN, infinities, denormals, huge numbers, integer limits, unknown choices.
std::vector<host::PinValue> extremeValues(const host::PinInfo& pin);
const std::vector<float>& extremeSamples();
host::PinValue extremeValue(const host::PinInfo& pin, Rng& rng);
float extremeSample(Rng& rng);

} // namespace tessel::validate
