// The numbers a sound engineer reads off a render, per channel: level, offset, the fundamental of
// a steady tone to well under a hundredth of a hertz, how high the partials reach, the strongest
// component that is not a harmonic (the alias level), and the pitch over time when it changes.
// Levels of components are in dB to a full-scale sine (amplitude 1), so a sine's peak in dBFS
// and its component level agree.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace tessel::cli {

// Components weaker than this (dBFS) do not count as partials.
constexpr double PARTIAL_FLOOR_DB = -90;
// Weaker than this, a non-harmonic component is taken for the rounding noise of float samples
// and the transform, not for an alias.
constexpr double ALIAS_FLOOR_DB = -160;

// Half the window's main lobe and a bin: a component nearer than this many bins to a stronger
// one is not told from it, so the alias level counts only components this far from harmonics.
constexpr int ALIAS_RESOLUTION_BINS = 8;

struct Spectrum {
  std::vector<float> db; // bins 0 to size / 2
  double binHz = 0;
  std::size_t size = 0; // transform length
  double hzOf(double bin) const { return bin * binHz; }
};

// The magnitude spectrum of n samples from x, their mean removed, under the seven-term
// Blackman-Harris window: its sidelobes lie below -180 dB, so a component far below a full-scale
// one stands clear of it.
Spectrum spectrum(const float* x, std::size_t n, double rate);

struct Component {
  double hz = 0, db = 0;
};

struct PitchPoint {
  double seconds = 0;       // the middle of the frame
  std::optional<double> hz; // none where the frame holds no tone
};

struct ChannelAnalysis {
  std::size_t frames = 0, nonFinite = 0; // non-finite samples are counted as 0
  bool silent = true;                    // every sample exactly 0
  bool constant = false;                 // every sample the same, not 0
  double peak = 0, rms = 0, dc = 0;      // linear, full scale 1
  // The strongest component of the whole channel; for a steady tone its fundamental.
  std::optional<Component> strongest;
  bool pitchChanges = false;
  std::optional<Component> fundamental;   // a steady tone's
  std::optional<double> highestPartialHz; // the highest component above PARTIAL_FLOOR_DB
  std::optional<Component> alias;         // its db relative to the fundamental
  std::vector<Component> harmonics;       // measured at k times the fundamental, to Nyquist
  std::vector<PitchPoint> pitch;          // the strongest component frame by frame
  std::size_t frameSize = 0, hop = 0;     // of the pitch frames
  Spectrum spectrum;                      // of the segment analysed (the last, at most 2^18)
};

ChannelAnalysis analyzeChannel(const std::vector<float>& x, double rate);

// Channel c of interleaved frames.
std::vector<float> channelOf(const std::vector<float>& frames, int channels, int c);

// 20 log10 of a linear level; -inf for 0.
double dbOf(double linear);

} // namespace tessel::cli
