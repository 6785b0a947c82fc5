#include "analysis.h"

#include "spectrum_detail.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessel::cli {

namespace {

using namespace detail;

// The longest span analysed at once: 5.5 s at 48 kHz, a bin of 0.18 Hz.
constexpr std::size_t MAX_SPAN = 1u << 18;
// Fewer samples than this give no spectrum worth reading.
constexpr std::size_t MIN_SPAN = 256;
// The pitch frames: at most this many, each about this long, and at least this many periods of
// the strongest component so that its harmonics stand apart.
constexpr int MAX_FRAMES = 400;
constexpr double FRAME_SECONDS = 0.085;
constexpr double FRAME_PERIODS = 10;
// Frame to frame, a steady tone's fundamental varies less than this ratio.
constexpr double STEADY_RATIO = 1.01;
// A steady tone is in this share of the frames at least, no weaker than PRESENT_DB below the
// strongest component of each; its level varies when it moves by more than LEVELS_VARY_DB.
constexpr double PRESENT_SHARE = 0.9;
constexpr double PRESENT_DB = 80;
constexpr double LEVELS_VARY_DB = 6;
// Two components are told apart in a frame this many bins from each other.
constexpr double RESOLVE_BINS = 1.5 * LOBE;
// The harmonics a frame's strongest component may be of a steady tone.
constexpr int MAX_FRAME_HARMONIC = 64;

struct Frame {
  std::optional<Component> strongest;
  std::vector<Component> found;
};

struct Frames {
  std::vector<Frame> list;
  std::vector<PitchPoint> pitch;
  std::size_t size = 0, hop = 0;
  double binHz = 0;
};

void measureLevels(ChannelAnalysis& a, const float* x, std::size_t n) {
  a.frames = n;
  double sum = 0, squares = 0;
  a.constant = n > 0 && std::isfinite(x[0]) && x[0] != 0;
  for (std::size_t i = 0; i < n; ++i) {
    float v = x[i];
    a.constant = a.constant && v == x[0];
    if (!std::isfinite(v)) {
      ++a.nonFinite;
      a.silent = false;
      continue;
    }
    if (v != 0) a.silent = false;
    a.peak = std::max(a.peak, static_cast<double>(std::fabs(v)));
    sum += v;
    squares += static_cast<double>(v) * v;
  }
  if (n == 0) return;
  a.dc = sum / static_cast<double>(n);
  a.rms = std::sqrt(squares / static_cast<double>(n));
}

// The frames' length: about FRAME_SECONDS and FRAME_PERIODS periods of the strongest component.
double pitchFrame(const Component& strongest, double rate) {
  return std::max(FRAME_SECONDS * rate, FRAME_PERIODS * rate / strongest.hz);
}

// The strongest component frame by frame, and every component of each frame, in frames of
// about `longest` samples; none when the span holds fewer than three.
Frames trackPitch(const float* x, std::size_t n, double rate, double offsetSeconds,
                  double longest) {
  Frames out;
  std::size_t frame = smoothAtMost(static_cast<std::size_t>(std::ceil(longest)) * 5 / 4);
  if (frame < MIN_SPAN || 3 * frame > n) return out;
  std::size_t hop = std::max(frame / 2, (n - frame + MAX_FRAMES - 2) / (MAX_FRAMES - 1));
  out.size = frame;
  out.hop = hop;
  out.binHz = rate / static_cast<double>(frame);
  for (std::size_t start = 0; start + frame <= n; start += hop) {
    Frame f;
    f.strongest = strongestOf(x + start, frame, rate, nullptr, &f.found);
    out.pitch.push_back({offsetSeconds + (static_cast<double>(start) + frame / 2.0) / rate,
                         f.strongest ? std::optional<double>(f.strongest->hz) : std::nullopt});
    out.list.push_back(std::move(f));
  }
  return out;
}

bool pitchMoves(const Frames& frames) {
  double lo = std::numeric_limits<double>::infinity(), hi = 0;
  int voiced = 0;
  for (const auto& p : frames.pitch)
    if (p.hz) {
      lo = std::min(lo, *p.hz);
      hi = std::max(hi, *p.hz);
      ++voiced;
    }
  return voiced >= 3 && hi > lo * STEADY_RATIO;
}

// c is k times b for a whole k of at least 2, to within `tolerance` Hz.
bool overtoneOf(double c, double b, double tolerance) {
  double k = std::round(c / b);
  return k >= 2 && std::fabs(c - k * b) <= tolerance;
}

// The level of the frame's component at hz, none when it has none there.
std::optional<double> levelIn(const Frame& f, double hz, double binHz) {
  std::optional<double> level;
  double tolerance = std::max(2 * binHz, (STEADY_RATIO - 1) * hz);
  for (const auto& p : f.found)
    if (std::fabs(p.hz - hz) <= tolerance && (!level || p.db > *level)) level = p.db;
  if (level && f.strongest && *level < f.strongest->db - PRESENT_DB) return std::nullopt;
  return level;
}

// The components within TONES_DB of the strongest, lowest first.
std::vector<Component> strongOnes(const std::vector<Component>& found, const Component& strongest) {
  std::vector<Component> strong;
  for (const auto& p : found)
    if (p.db > strongest.db - TONES_DB && p.db > TONE_FLOOR_DB) strong.push_back(p);
  std::sort(strong.begin(), strong.end(),
            [](const Component& l, const Component& r) { return l.hz < r.hz; });
  return strong;
}

// The least distance between two of them, or their lowest frequency.
double closest(const std::vector<Component>& strong) {
  double d = strong.empty() ? 1.0 : strong.front().hz;
  for (std::size_t i = 1; i < strong.size(); ++i)
    d = std::min(d, strong[i].hz - strong[i - 1].hz);
  return std::max(d, 1e-3);
}

// The strong components that are no harmonic of a lower one.
std::vector<Component> lowestOnes(const std::vector<Component>& strong, double binHz) {
  std::vector<Component> lows;
  for (const auto& c : strong) {
    bool overtone = false;
    for (const auto& b : lows)
      overtone = overtone || overtoneOf(c.hz, b.hz, LOBE * binHz);
    if (!overtone) lows.push_back(c);
  }
  return lows;
}

// Of those, the ones that sound in nearly every frame: the lowest component of each steady
// tone.
std::vector<Component> steadyTones(const std::vector<Component>& strong, double binHz,
                                   const Frames& frames) {
  std::vector<Component> out;
  for (const auto& c : lowestOnes(strong, binHz)) {
    std::size_t voiced = 0, present = 0;
    for (const auto& f : frames.list) {
      if (!f.strongest) continue;
      ++voiced;
      present += levelIn(f, c.hz, frames.binHz).has_value();
    }
    if (voiced == 0 || static_cast<double>(present) >= PRESENT_SHARE * static_cast<double>(voiced))
      out.push_back(c);
  }
  return out;
}

// Every frame's strongest component is one of the tones or one of their harmonics: the frames
// tell which tone is loudest, not a pitch that moves.
bool explainedBy(const std::vector<Component>& tones, const Frames& frames) {
  if (tones.empty()) return false;
  for (const auto& f : frames.list) {
    if (!f.strongest) continue;
    double hz = f.strongest->hz;
    bool one = false;
    for (const auto& t : tones) {
      double k = std::round(hz / t.hz);
      one = one || (k >= 1 && k <= MAX_FRAME_HARMONIC &&
                    (std::fabs(hz / (k * t.hz) - 1) <= STEADY_RATIO - 1 ||
                     std::fabs(hz - k * t.hz) <= frames.binHz));
    }
    if (!one) return false;
  }
  return true;
}

void highestPartial(ChannelAnalysis& a, const std::vector<Component>& found) {
  for (const auto& p : found)
    if (p.db > PARTIAL_FLOOR_DB)
      a.highestPartialHz = std::max(a.highestPartialHz.value_or(0), p.hz);
}

// Bins of tolerance around the harmonics of f0: none when they lie closer than the window
// resolves.
int harmonicTolerance(const Spectrum& s, double f0) {
  double perBin = f0 / s.binHz;
  return perBin < 4 ? 0 : std::min(LOBE, static_cast<int>(perBin / 2));
}

// The levels at k times f0, to Nyquist.
std::vector<Component> harmonicsAt(const Spectrum& s, double f0) {
  std::vector<Component> out;
  int tolerance = harmonicTolerance(s, f0);
  if (tolerance == 0) return out;
  double perBin = f0 / s.binHz;
  auto last = static_cast<long>(s.db.size()) - 1;
  for (long k = 1; k * f0 <= s.hzOf(static_cast<double>(last)) && k <= 65536; ++k) {
    long centre = std::lround(k * perBin), best = -1;
    for (long j = std::max(1L, centre - tolerance); j <= std::min(last, centre + tolerance); ++j)
      if (best < 0 || s.db[j] > s.db[best]) best = j;
    if (best < 0) break;
    out.push_back({k * f0, interpolated(s, static_cast<std::size_t>(best)).db});
  }
  return out;
}

// The strongest component that is no harmonic of any of `bases`, relative to `reference` dB.
std::optional<Component> strongestOther(const Spectrum& s, const std::vector<Component>& found,
                                        const std::vector<double>& bases, double reference) {
  std::optional<Component> out;
  for (const auto& p : found) {
    bool harmonic = false;
    for (double f0 : bases) {
      double k = std::round(p.hz / f0);
      harmonic = harmonic || std::fabs(p.hz - k * f0) <= harmonicTolerance(s, f0) * s.binHz;
    } // DC counts as k = 0
    if (!harmonic && (!out || p.db - reference > out->db)) out = Component{p.hz, p.db - reference};
  }
  return out;
}

// Levels at the harmonics, the highest partial and the strongest component that is no harmonic.
void harmonics(ChannelAnalysis& a, const std::vector<Component>& found) {
  const Spectrum& s = a.spectrum;
  double f0 = a.fundamental->hz;
  highestPartial(a, found);
  if (a.highestPartialHz && std::fabs(*a.highestPartialHz - f0) <= LOBE * s.binHz)
    a.highestPartialHz = f0;
  int tolerance = harmonicTolerance(s, f0);
  if (tolerance == 0) return;
  // A harmonic is where the fundamental puts it, more exactly than its bins tell.
  if (a.highestPartialHz) {
    double k = std::round(*a.highestPartialHz / f0);
    if (k >= 1 && std::fabs(*a.highestPartialHz - k * f0) <= tolerance * s.binHz)
      a.highestPartialHz = k * f0;
  }
  a.harmonics = harmonicsAt(s, f0);
  a.alias = strongestOther(s, found, {f0}, a.fundamental->db);
}

// Several steady tones: each one's harmonics, the strongest component of none of them, and
// whether their levels move.
void severalTones(ChannelAnalysis& a, const Windowed& w, const std::vector<Component>& found,
                  const std::vector<Component>& lows, const Frames& frames, double rate) {
  const Spectrum& s = a.spectrum;
  double reference = -std::numeric_limits<double>::infinity();
  std::vector<double> bases;
  bool measured = true;
  for (const auto& low : lows) {
    Tone t;
    t.lowest = refine(w, rate, low.hz, s.binHz);
    t.harmonics = harmonicsAt(s, t.lowest.hz);
    measured = measured && !t.harmonics.empty();
    reference = std::max(reference, t.lowest.db);
    bases.push_back(t.lowest.hz);
    a.tones.push_back(std::move(t));
  }
  highestPartial(a, found);
  if (measured) a.alias = strongestOther(s, found, bases, reference);
  for (const auto& t : a.tones) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const auto& f : frames.list) {
      if (!f.strongest) continue;
      double level = levelIn(f, t.lowest.hz, frames.binHz).value_or(TONE_FLOOR_DB);
      lo = std::min(lo, level);
      hi = std::max(hi, level);
    }
    a.levelsVary = a.levelsVary || hi - lo > LEVELS_VARY_DB;
  }
}

// The tone of n samples from x: its fundamental, or several tones, or a pitch that moves.
void measureTone(ChannelAnalysis& a, const float* x, std::size_t n, double rate,
                 double offsetSeconds) {
  // The end of the span: a steady tone has settled there.
  std::size_t m = smoothAtMost(std::min(n, MAX_SPAN));
  Windowed w = windowed(x + (n - m), m);
  a.spectrum = transform(w, rate);
  std::vector<Component> found = peaks(a.spectrum, ALIAS_FLOOR_DB);
  for (const auto& p : found)
    if (p.db > TONE_FLOOR_DB && (!a.strongest || p.db > a.strongest->db)) a.strongest = p;
  if (!a.strongest) return;
  a.strongest = refine(w, rate, a.strongest->hz, a.spectrum.binHz);
  std::vector<Component> strong = strongOnes(found, *a.strongest);
  Frames frames = trackPitch(x, n, rate, offsetSeconds, pitchFrame(*a.strongest, rate));
  std::vector<Component> tones = steadyTones(strong, a.spectrum.binHz, frames);
  bool moves = pitchMoves(frames);
  // Components too close for these frames to tell apart (sidebands a few hertz either side of
  // a carrier) are looked for again in frames long enough, where that still leaves three.
  double resolving = RESOLVE_BINS * rate / closest(strong);
  if ((moves ? !explainedBy(tones, frames)
             : tones.size() < lowestOnes(strong, a.spectrum.binHz).size()) &&
      resolving > static_cast<double>(frames.size)) {
    Frames longer = trackPitch(x, n, rate, offsetSeconds, resolving);
    std::vector<Component> again = steadyTones(strong, a.spectrum.binHz, longer);
    if (!longer.list.empty() && again.size() >= 2 && explainedBy(again, longer)) {
      frames = std::move(longer);
      tones = std::move(again);
      moves = false;
    }
  }
  a.pitch = frames.pitch;
  a.frameSize = frames.size;
  a.hop = frames.hop;
  a.pitchChanges = moves && !explainedBy(tones, frames);
  if (a.pitchChanges) {
    highestPartial(a, found);
    return;
  }
  if (tones.size() >= 2) {
    severalTones(a, w, found, tones, frames, rate);
    return;
  }
  // The strongest component may be a harmonic of the one tone.
  bool lower = tones.size() == 1 && tones[0].hz < a.strongest->hz - LOBE * a.spectrum.binHz;
  a.fundamental = lower ? refine(w, rate, tones[0].hz, a.spectrum.binHz) : *a.strongest;
  harmonics(a, found);
}

// The spans between the changes, each with its levels and tone; `margin` samples left out of
// the tone's measurement on either side of a change, where the two sounds mix.
std::vector<ChannelAnalysis> measureSegments(const std::vector<float>& x, double rate,
                                             const std::vector<std::size_t>& changes,
                                             std::size_t margin) {
  std::vector<ChannelAnalysis> out;
  for (std::size_t i = 0; i <= changes.size(); ++i) {
    std::size_t begin = i == 0 ? 0 : changes[i - 1],
                end = i < changes.size() ? changes[i] : x.size();
    ChannelAnalysis s;
    s.rate = rate;
    s.start = begin;
    measureLevels(s, x.data() + begin, end - begin);
    std::size_t from = begin + (i > 0 ? margin : 0), to = end - (i < changes.size() ? margin : 0);
    if (!s.silent && !s.constant && to > from && to - from >= MIN_SPAN)
      measureTone(s, x.data() + from, to - from, rate, static_cast<double>(from) / rate);
    out.push_back(std::move(s));
  }
  return out;
}

} // namespace

double dbOf(double linear) {
  return linear > 0 ? 20 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

Spectrum spectrum(const float* x, std::size_t n, double rate) {
  return transform(windowed(x, n), rate);
}

std::vector<float> channelOf(const std::vector<float>& frames, int channels, int c) {
  auto nc = static_cast<std::size_t>(channels);
  std::vector<float> x(frames.size() / nc);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = frames[i * nc + static_cast<std::size_t>(c)];
  return x;
}

ChannelAnalysis analyzeChannel(const std::vector<float>& x, double rate,
                               const Segmenting& segmenting) {
  ChannelAnalysis a;
  a.rate = rate;
  measureLevels(a, x.data(), x.size());
  if (a.silent || x.size() < MIN_SPAN) return a;
  if (!a.constant) a.steps = heldSteps(x.data(), x.size(), rate);
  if (a.constant || a.steps) return a;
  std::size_t margin = 0;
  if (segmenting.find) {
    bool throughout = false;
    a.changesAt = findChanges(x, rate, throughout);
    a.changesFound = !a.changesAt.empty() || throughout;
    a.mixesSegments = throughout;
    margin = changeMargin(rate);
  } else {
    for (std::size_t c : segmenting.changesAt)
      if (c > 0 && c < x.size()) a.changesAt.push_back(c);
    std::sort(a.changesAt.begin(), a.changesAt.end());
    a.changesAt.erase(std::unique(a.changesAt.begin(), a.changesAt.end()), a.changesAt.end());
    a.mixesSegments = a.changesAt.size() + 1 > MAX_SEGMENTS;
  }
  if (!a.changesAt.empty() && !a.mixesSegments) {
    a.segments = measureSegments(x, rate, a.changesAt, margin);
    return a;
  }
  measureTone(a, x.data(), x.size(), rate, 0);
  // A pitch that moves throughout is what the pitch track shows; it mixes nothing.
  if (a.changesFound && a.pitchChanges) a.mixesSegments = false;
  return a;
}

} // namespace tessel::cli
