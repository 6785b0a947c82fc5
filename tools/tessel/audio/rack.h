// Audio-side modules wired pin to pin and run block by block with the host's rules: values and
// streaming states travel along connections as events at their sample positions, buffers are
// shared along audio connections, and a sleeping module is not called until an event is there
// for it. `render` is a rack of one.
#pragma once

#include "core/inputs.h"
#include "core/user_error.h"

#include "given_value.h"
#include "pin_value.h"
#include "signals.h"
#include "tessel_host.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tessel::cli {

class Rack {
public:
  // `seconds`: the length to be run, which bounds what a signal file may give.
  Rack(double rate, int block, std::uint64_t seed, double seconds);
  ~Rack();
  Rack(const Rack&) = delete;
  Rack& operator=(const Rack&) = delete;

  // Loads a plug-in as a module of the rack; returns its index.
  int add(const std::string& name, const std::filesystem::path& plugin);
  int find(const std::string& name) const; // -1 when there is none
  std::vector<std::string> names() const;  // of the modules, in the order added

  // An input's value from the start: a control value, or for an audio input a constant or a
  // signal (see parseSignal).
  void set(int module, const std::string& pin, const GivenValue& value);
  // A control value, or a static audio input's new constant, from `seconds` on.
  void setAt(double seconds, int module, const std::string& pin, const GivenValue& value);
  void connect(int from, const std::string& fromPin, int to, const std::string& toPin);
  // Adds an output channel: an audio output's samples, or a control output held from one value
  // to the next. Returns its name, "module:pin".
  std::string output(int module, const std::string& pin);

  // Runs `seconds` of audio; the frames of the output channels, interleaved.
  std::vector<float> run(double seconds, const std::function<void(double)>& progress = {});

  // Notes for the user, gathered while running: modules that slept while declaring outputs
  // streaming, and the like.
  const std::vector<std::string>& notes() const { return notes_; }
  const host::Description& description(int module) const;
  // The files the rack reads: each module's plug-in and the signal files given to its inputs.
  const std::vector<InputFile>& inputFiles() const { return inputFiles_; }
  // The samples at which timed changes reach this module or one that feeds it, in order: where
  // what it plays may change.
  std::vector<std::int64_t> changesReaching(int module) const;

  struct Module;
  struct Event;

private:
  const host::PinInfo& pin(int module, const std::string& name, const char* role) const;
  std::vector<int> order() const;
  void routeValue(int module, std::int32_t pin, std::int32_t position, const std::uint8_t* data,
                  std::int32_t size);
  void routeStreaming(int module, std::int32_t pin, std::int32_t position, bool streaming);
  void note(const std::string& n);

  // The steps of a run.
  void wire();
  void queueStart();
  void queueChanges(std::int64_t first, std::size_t& next);
  void fillInputs(int module, std::int64_t first, std::int64_t total,
                  std::vector<std::uint64_t>& noise);
  void process(int module, std::int64_t block);
  void writeChannels(std::int64_t first, std::int64_t frames, std::vector<float>& out);

  double rate_;
  int block_;
  std::uint64_t seed_;
  std::int64_t inputFrames_;
  std::vector<std::unique_ptr<Module>> modules_;
  struct Connection {
    int from, fromPin, to, toPin;
    bool audio;
  };
  std::vector<Connection> connections_;
  struct Channel {
    int module, pin;
    bool audio;
  };
  std::vector<Channel> channels_;
  struct Timed {
    std::int64_t sample;
    int module, pin;
    host::PinValue value; // a float for an audio input's constant
  };
  std::vector<Timed> timed_;
  std::vector<std::string> notes_;
  std::vector<InputFile> inputFiles_;
  friend class RackHost;
};

} // namespace tessel::cli
