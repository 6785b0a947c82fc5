// The numbers a sound engineer reads off a render, per channel: level, offset, the fundamental of
// a steady tone to well under a hundredth of a hertz, how high the partials reach, the strongest
// component that is not a harmonic (the alias level), several steady tones where there is no one
// fundamental, the pitch over time when it changes, and the levels and holds of a control signal.
// A channel whose settings change is measured per steady segment. Levels of components are in dB
// to a full-scale sine (amplitude 1), so a sine's peak in dBFS and its component level agree.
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

// Components within this many dB of the strongest that are no harmonic of one another are tones
// of their own (a chord, a crossfade, the two sidebands of a ring modulator), not aliases.
constexpr double TONES_DB = 12;
// The most segments a channel is measured in; beyond it the segments are measured as one.
constexpr std::size_t MAX_SEGMENTS = 8;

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
  double seconds = 0;       // the middle of the frame, from the start of the channel
  std::optional<double> hz; // none where the frame holds no tone
};

// One of several steady tones: its lowest component, and its harmonics to Nyquist.
struct Tone {
  Component lowest;
  std::vector<Component> harmonics;
};

// A signal held from value to value, as a control signal is: its levels and how long it holds.
struct HeldSteps {
  std::size_t levels = 0; // distinct values
  double low = 0, high = 0;
  std::size_t changes = 0; // from one value to another
  // Of the holds that start and end within the channel, in samples; 0 when there are none.
  std::size_t shortestHold = 0, longestHold = 0;
  bool regular = false;                // every such hold a whole number of the shortest
  std::optional<double> periodSeconds; // when the sequence repeats
};

struct ChannelAnalysis {
  double rate = 0;
  std::size_t start = 0;                 // the first frame measured (a segment's, in a channel)
  std::size_t frames = 0, nonFinite = 0; // non-finite samples are counted as 0
  std::size_t beyondFloat = 0; // finite doubles of a file past the float range, counted as 0 too
  bool silent = true;          // every sample exactly 0
  bool constant = false;       // every sample the same, not 0
  double peak = 0, rms = 0, dc = 0; // linear, full scale 1
  // The strongest component; for a steady tone its fundamental.
  std::optional<Component> strongest;
  bool pitchChanges = false;
  std::optional<Component> fundamental;   // a steady tone's
  std::optional<double> highestPartialHz; // the highest component above PARTIAL_FLOOR_DB
  // The strongest component that is no harmonic of the fundamental (or of any tone); its db
  // relative to the fundamental (or the strongest tone).
  std::optional<Component> alias;
  std::vector<Component> harmonics;   // measured at k times the fundamental, to Nyquist
  std::vector<Tone> tones;            // several steady tones, lowest first; no fundamental then
  bool levelsVary = false;            // of those tones, from frame to frame
  std::optional<HeldSteps> steps;     // a control signal; no tone is measured then
  std::vector<PitchPoint> pitch;      // the strongest component frame by frame
  std::size_t frameSize = 0, hop = 0; // of the pitch frames
  Spectrum spectrum;                  // of the span analysed (its end, at most 2^18 samples)
  // Where the settings change (told by the render) or the sound does (found in it): a channel
  // measured per steady segment holds their analyses, and its own tone fields stay empty.
  std::vector<std::size_t> changesAt; // frames
  bool changesFound = false;
  std::vector<ChannelAnalysis> segments;
  // The sound changes more often than its segments can be measured apart (more than
  // MAX_SEGMENTS, or throughout): the tone fields describe the mixture.
  bool mixesSegments = false;
};

// How to split a channel: at the frames where the render's settings change, or where its sound
// is found to change.
struct Segmenting {
  std::vector<std::size_t> changesAt;
  bool find = false;
};

ChannelAnalysis analyzeChannel(const std::vector<float>& x, double rate,
                               const Segmenting& segmenting = {});

// Where the sound of a channel changes at once and stays changed: the frames between its steady
// segments. Empty when it is steady throughout; `throughout` set when there is no steady stretch
// to speak of (a sweep) or the changes come too often to count.
std::vector<std::size_t> findChanges(const std::vector<float>& x, double rate, bool& throughout);

// A control signal held from value to value over the span; none when the samples move.
std::optional<HeldSteps> heldSteps(const float* x, std::size_t n, double rate);

// Channel c of interleaved frames.
std::vector<float> channelOf(const std::vector<float>& frames, int channels, int c);

// 20 log10 of a linear level; -inf for 0.
double dbOf(double linear);

} // namespace tessel::cli
