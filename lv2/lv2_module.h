// One audio-side module as an LV2 plug-in instance: the module's library loaded through the
// host's loader, one instance made through its factory, and the LV2 ports mapped one to one onto
// its pins (port index = pin id). run() keeps the host's contract as the rack keeps it: the first
// run brings the initial update, every control value and the streaming state of every audio
// input; a control port that changed reaches the module as a value event at the start of the
// run; a run is cut into blocks the module takes; a module that asked to sleep is not called
// until an event is there for it. Nothing in run() allocates, locks or does I/O.
#pragma once

#include "description.h"
#include "tessel_host.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace tessel::lv2 {

// The longest block handed to the module; longer runs are cut into blocks of this size.
constexpr std::int32_t maxBlock = 4096;

// The host object of one instance: what the module sends lands in the instance's state.
class ModuleHost : public host::AudioHost {
public:
  ModuleHost() { record = false; }
  std::int32_t MP_STDCALL sendPinValue(std::int32_t position, std::int32_t pinId, std::int32_t size,
                                       const void* data) override;
  std::int32_t MP_STDCALL sendPinStreaming(std::int32_t, std::int32_t, std::int32_t) override {
    return mp::MP_RESULT_OK;
  }
  std::int32_t MP_STDCALL requestSleep() override {
    slept = true;
    return mp::MP_RESULT_OK;
  }

  const std::vector<host::PinInfo>* pins = nullptr;
  std::vector<float> held; // by pin id: a control output's last value, as a port reads it
  bool slept = false;
};

class Module {
public:
  // Throws std::runtime_error when the library does not load or the module cannot be made.
  Module(const std::filesystem::path& library, double sampleRate);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const host::Description& description() const { return d_; }
  void connect(std::uint32_t port, float* data);
  // Makes the module anew once it has run, so the next run starts as a new instance does.
  void activate();
  void run(std::uint32_t frames);

private:
  void make();
  void queueEvents();
  void processBlock(std::int32_t offset, std::int32_t count, bool withEvents);

  host::Description d_;
  std::unique_ptr<host::Library> lib_;
  ModuleHost host_;
  std::unique_ptr<host::AudioInstance> instance_;
  std::vector<float*> ports_;
  std::vector<std::vector<float>> outputs_; // by pin id: an audio output's block
  std::vector<float> silence_;              // an audio input the host left unconnected
  std::vector<float> sent_;                 // by pin id: the control value last sent
  std::vector<MpEventRecord> events_;       // room for every event one run can bring
  std::size_t eventCount_ = 0;
  bool started_ = false, ran_ = false, asleep_ = false;
};

} // namespace tessel::lv2
