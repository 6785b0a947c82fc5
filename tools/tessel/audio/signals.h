// What feeds an audio input that nothing is connected to: a constant, which the host passes as a
// static input, or a signal, which streams.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel::cli {

struct Signal {
  enum Kind { Constant, Sine, Square, Noise, Ramp, File } kind = Constant;
  double frequency = 0, amplitude = 0.5, offset = 0, from = 0, to = 1;
  float value = 0;            // Constant
  std::vector<float> samples; // File: its first channel
  bool streams() const { return kind != Constant; }

  // Sample i of a render of `total` samples at `rate`; `noise` is the state of the noise.
  float at(std::int64_t i, std::int64_t total, double rate, std::uint64_t& noise) const;
};

// "0.25" (a constant), "sine:FREQ[:AMP[:OFFSET]]", "square:FREQ[:AMP[:OFFSET]]",
// "noise[:AMP]", "ramp[:FROM:TO]" (over the whole render) or a .wav file. Frequencies in Hz.
// Nothing, with the reason in `error`, when the text is none of these. A file gives at most
// `maxFrames` samples, the length of the render at `rate`; a file at another rate is converted
// and one of several channels gives its first, each said in `notes`.
std::optional<Signal> parseSignal(const std::string& text, std::int64_t maxFrames, double rate,
                                  std::string& error, std::vector<std::string>& notes);

} // namespace tessel::cli
