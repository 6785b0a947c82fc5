/*
 * Parses the text given for an audio input into a Signal and computes that signal's samples one at
 * a time. parseSignal tries a number first, then a .wav path, then a named shape with numbers
 * after colons; the first form that fits decides. File samples are loaded and brought to the
 * render's rate during parsing, so Signal::at merely indexes them, while the other shapes are
 * computed from the sample index or, for noise, from a state the caller keeps.
 */
#include "signals.h"

#include "analysis/wav.h"
#include "core/inputs.h"

#include <cmath>
#include <cstdlib>

namespace tessel::cli {

namespace {

// The whole text must be one finite number: "0.5x" leaves characters over, and "inf", "nan" or an
// overflowing "1e999" fail isfinite.
bool readNumber(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end && *end == '\0' && std::isfinite(out);
}

// Empty parts are kept: "sine:" gives "sine" and "", and the empty one is later refused as a
// number. There is at least one part, so p[0] exists for the caller.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = s.find(':', start);
    parts.push_back(
        s.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) return parts;
    start = colon + 1;
  }
}

} // namespace

float Signal::at(std::int64_t i, std::int64_t total, double rate, std::uint64_t& noise) const {
  const double pi = 3.14159265358979323846;
  switch (kind) {
  case Constant:
    return value;
  case Sine:
    // The phase comes from the absolute index, not from a running sum, so rounding errors do not
    // build up over a long render.
    return static_cast<float>(offset + amplitude * std::sin(2 * pi * frequency * i / rate));
  case Square: {
    // At 480 Hz and a rate of 48000 a period is 100 samples: 0 to 49 are high, and sample 50 has
    // phase 0.5 and goes low.
    double phase = std::fmod(frequency * static_cast<double>(i) / rate, 1.0);
    return static_cast<float>(offset + (phase < 0.5 ? amplitude : -amplitude));
  }
  case Noise: {
    // The state advances once per call and `i` is ignored, so the same noise needs the same seed
    // and the same number of calls in order. Overflow wraps, as unsigned arithmetic defines.
    noise = noise * 6364136223846793005ull + 1442695040888963407ull;
    // The top 53 bits divided by 2^53 give u from 0 to just under 1, which the next line stretches
    // to -amplitude up to amplitude.
    double u = static_cast<double>(noise >> 11) / 9007199254740992.0;
    return static_cast<float>(amplitude * (2 * u - 1));
  }
  case Ramp:
    // Dividing by `total` means the last sample stops one step before `to`: four samples from 0 to
    // 1 are 0, 0.25, 0.5 and 0.75.
    return static_cast<float>(from + (to - from) * static_cast<double>(i) /
                                         static_cast<double>(total > 1 ? total : 1));
  case File:
    return i < static_cast<std::int64_t>(samples.size()) ? samples[static_cast<std::size_t>(i)]
                                                         : 0.0f;
  }
  return 0.0f;
}

std::optional<Signal> parseSignal(const std::string& text, std::int64_t maxFrames, double rate,
                                  std::string& error, std::vector<std::string>& notes) {
  Signal s;
  double v = 0;
  if (readNumber(text, v)) {
    s.value = static_cast<float>(v);
    return s;
  }
  // Tested before the split at colons, so a path that contains a colon, such as one with a drive
  // letter, stays whole.
  if (text.size() > 4 && text.compare(text.size() - 4, 4, ".wav") == 0) {
    s.kind = Signal::File;
    try {
      // A pipe would block the reader, a folder mislead it.
      requireInputFile(pathOf(text), "a signal file", std::uintmax_t(-1));
    } catch (const UserError& e) {
      error = e.what();
      return std::nullopt;
    }
    double fileRate = 0;
    int channels = 0;
    // As much of the file as the render lasts, whatever its rate.
    if (!readFirstChannel(text, s.samples, fileRate, channels,
                          static_cast<double>(maxFrames) / rate, error))
      return std::nullopt;
    if (channels > 1)
      notes.push_back(text + " has " + std::to_string(channels) + " channels; its first is played");
    if (fileRate != rate) {
      if (!resample(s.samples, fileRate, rate, error)) return std::nullopt;
      // Conversion can round to a few frames more than asked for, so the surplus is cut.
      if (static_cast<std::int64_t>(s.samples.size()) > maxFrames)
        s.samples.resize(static_cast<std::size_t>(maxFrames));
      notes.push_back(text + " is at " + std::to_string(static_cast<long long>(fileRate)) +
                      " Hz; converted to " + std::to_string(static_cast<long long>(rate)) + " Hz");
    }
    return s;
  }
  std::vector<std::string> p = split(text);
  std::vector<double> args;
  // Arguments are checked before the shape's name, so "foo:bar" is reported for "bar" not being a
  // number.
  for (std::size_t i = 1; i < p.size(); ++i) {
    if (!readNumber(p[i], v)) {
      error = "\"" + p[i] + "\" in \"" + text + "\" is not a number";
      return std::nullopt;
    }
    args.push_back(v);
  }
  auto arg = [&](std::size_t i, double fallback) { return i < args.size() ? args[i] : fallback; };
  if ((p[0] == "sine" || p[0] == "square") && !args.empty() && args.size() <= 3) {
    s.kind = p[0] == "sine" ? Signal::Sine : Signal::Square;
    s.frequency = args[0];
    s.amplitude = arg(1, 0.5);
    s.offset = arg(2, 0.0);
    return s;
  }
  if (p[0] == "noise" && args.size() <= 1) {
    s.kind = Signal::Noise;
    s.amplitude = arg(0, 0.5);
    return s;
  }
  // A ramp takes both ends or neither; "ramp:1" falls through to the error below, as do other
  // wrong counts.
  if (p[0] == "ramp" && (args.empty() || args.size() == 2)) {
    s.kind = Signal::Ramp;
    s.from = arg(0, 0.0);
    s.to = arg(1, 1.0);
    return s;
  }
  error = "\"" + text +
          "\" is no signal: give a number, sine:HZ[:AMP[:OFFSET]], "
          "square:HZ[:AMP[:OFFSET]], noise[:AMP], ramp[:FROM:TO] or a .wav file";
  return std::nullopt;
}

} // namespace tessel::cli
