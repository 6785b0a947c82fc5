#include "audio_osc4.h"

#include "osc_math.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace tessel::osc;

namespace {

enum : std::int32_t {
  PIN_TRIGGER = 0,
  PIN_WAVEFORM = 1,
  PIN_FIRST_VOICE = 2, // Out, Freq and Phase of voice n at 2 + 3n, 3 + 3n, 4 + 3n
  PIN_FOURIER = 14,
  PIN_STRETCH = 15,
  PIN_SLEEP = 16,
};

// The highest frequency a voice plays, as a fraction of half the sample rate: a margin below it.
constexpr float FMAX_OF_HALF_RATE = 0.925001f;
// The highest partial kept, a hair above FMAX_OF_HALF_RATE: with the two equal, the partial
// count at fmax would round to 0 rather than 1.
constexpr float FLIMIT_OF_HALF_RATE = 0.925002f;
// The lowest frequency a voice plays (kHz, a tenth of a hertz); below it the voice is silent.
constexpr double FMIN = 0.0001;

} // namespace

Osc::Osc(mp::IMpUnknown* host) : MpBase(host) {
  initializePin(PIN_TRIGGER, triggerIn_);
  initializePin(PIN_WAVEFORM, waveformIn_);
  for (int v = 0; v < 4; ++v) {
    initializePin(PIN_FIRST_VOICE + 3 * v, voices_[v].out);
    initializePin(PIN_FIRST_VOICE + 3 * v + 1, voices_[v].freq);
    initializePin(PIN_FIRST_VOICE + 3 * v + 2, voices_[v].phase);
  }
  initializePin(PIN_FOURIER, fourierIn_);
  initializePin(PIN_STRETCH, stretchIn_);
  initializePin(PIN_SLEEP, sleepIn_);
}

void Osc::selectTable(std::int32_t waveform) {
  const osc4::Tables& tables = osc4::sharedTables();
  switch (waveform) {
  case SINE:
    table_ = tables.sine;
    isSine_ = 1;
    break;
  case TRIANGLE:
    table_ = tables.triangle[0];
    isSine_ = 0;
    allHarmonics_ = 0;
    break;
  case TRI_SAW:
    table_ = tables.triSaw[0];
    isSine_ = 0;
    allHarmonics_ = 1;
    break;
  case SAWTOOTH:
    table_ = tables.saw[0];
    isSine_ = 0;
    allHarmonics_ = 1;
    break;
  case SQUARE:
    table_ = tables.square[0];
    isSine_ = 0;
    allHarmonics_ = 0;
    break;
  default:
    break; // the previous table stays
  }
}

void Osc::onPinsChanged() {
  if (waveformIn_.changed()) selectTable(waveformIn_.value());
  bool active[4];
  for (int v = 0; v < 4; ++v)
    active[v] =
        voices_[v].freq.streaming() || static_cast<double>(voices_[v].freq.valueAt()) >= FMIN;
  for (int v = 0; v < 4; ++v)
    voices_[v].out.declareStreaming(active[v]);
  setProcessRoutine(&Osc::subProcess);
  if (sleepIn_.streaming())
    allowSleep(false);
  else
    allowSleep(sleepIn_.valueAt() == 0.0f);
}

// One call's buffers from the current chunk on, and the limits that the sample rate sets.
struct Osc::Span {
  const float* trigger;
  const float* fourier;
  const float* stretch;
  const float* freq[4];
  const float* phaseIn[4];
  float* out[4];
  double inv;    // phase increment per kHz: 1 / (sample rate in kHz), as a float
  float fmax;    // the highest frequency played
  double flimit; // the highest partial kept
  // The Fourier sample that set partialLimit_ last: the limit is found again only when it
  // changes.
  float lastFourier = std::numeric_limits<float>::quiet_NaN();

  void advance(int n) {
    trigger += n;
    fourier += n;
    stretch += n;
    for (int v = 0; v < 4; ++v) {
      freq[v] += n;
      phaseIn[v] += n;
      out[v] += n;
    }
  }
};

// What the passes hand on, sample by sample, for one chunk of a span.
struct Osc::Chunk {
  static constexpr int SIZE = 128;
  double stretchAt[SIZE];
  std::int32_t limitAt[SIZE];
  bool resetAt[SIZE];
  double phaseAt[4][SIZE]; // NaN where the voice is silent: out of range, or no finite phase
};

// The number of rows that a voice's frequency leaves usable: as many partials as fit below
// flimit. It depends on the frequency alone, so it is found again only when that changes.
class Osc::PartialRows {
public:
  PartialRows(double flimit, bool oddOnly) : flimit_(flimit), oddOnly_(oddOnly) {}

  std::int32_t usable(float f) {
    if (!(f == lastFreq_)) {
      lastFreq_ = f;
      std::int32_t K = roundToInt(flimit_ / static_cast<double>(f) - 0.5);
      // Only a sample rate out of all reason gets here (K would be the most negative
      // integer): keep to row 0 rather than read before the table.
      if (K < 1) K = 1;
      usable_ = oddOnly_ ? (K + 1) / 2 : K;
    }
    return usable_;
  }

private:
  double flimit_;
  bool oddOnly_;
  float lastFreq_ = std::numeric_limits<float>::quiet_NaN();
  std::int32_t usable_ = 1;
};

namespace {

// Where a stretched phase p (0 <= p < 1) reads a row: every waveform is odd about 0.5, so the
// second half reads the first mirrored, with the sign turned; the value lies frac of the way
// from entry idx to idx + 1. For one sample (T = double) or two side by side (T = Pair).
template <class T> struct Lookup { T sign, idx, frac; };

// A comparison's result as select takes it.
template <class T> struct MaskOf { using type = bool; };
#if defined(TESSEL_OSC_PAIRS)
template <> struct MaskOf<Pair> { using type = PairMask; };
#endif

template <class T> Lookup<T> lookupAt(T p) {
  const typename MaskOf<T>::type upper = p >= 0.5;
  const T q = select(upper, T(1.0 - p), p);
  const T M = asFloats(static_cast<double>(osc4::SINE_POINTS) * q);
  const T idx = roundToInts(M - 0.5);
  return {select(upper, splat<T>(-1.0), splat<T>(1.0)), idx, asFloats(M - idx)};
}

template <class T> T interpolate(const Lookup<T>& at, T low, T high) {
  return at.sign * ((1.0 - at.frac) * low + at.frac * high);
}

// lookupAt for one sample, with the entry as an integer. 512 q - 0.5 lies in [-0.5, 255.5]:
// adding 1.5 * 2^23 rounds it to a whole number, ties to even as roundToInt does, and leaves that
// number in the low bits of the sum. The same entry and fraction, without a conversion to an
// integer and back (which WebAssembly spells as several instructions).
struct EntryAt {
  double sign;
  std::int32_t idx;
  double frac;
};

inline EntryAt entryAt(double p) {
  constexpr float ROUNDER = 12582912.0f; // 1.5 * 2^23
  constexpr std::uint32_t ROUNDER_BITS = 0x4B400000u;
  const bool upper = p >= 0.5;
  const double q = upper ? 1.0 - p : p;
  const float M = static_cast<float>(static_cast<double>(osc4::SINE_POINTS) * q);
  const float rounded = static_cast<float>(static_cast<double>(M) - 0.5) + ROUNDER;
  std::uint32_t bits;
  std::memcpy(&bits, &rounded, sizeof bits);
  const std::int32_t idx = static_cast<std::int32_t>(bits - ROUNDER_BITS);
  return {upper ? -1.0 : 1.0, idx,
          static_cast<float>(static_cast<double>(M) - static_cast<double>(rounded - ROUNDER))};
}

} // namespace

// The passes are inline: compiled into subProcess as one routine, its locals stay out of reach
// of the stores to the output buffers.

inline void Osc::startVoices(const Span& s) {
  for (int v = 0; v < 4; ++v) {
    // A phase state that is not finite would never recover: a reset multiplies it by 0.
    if (std::isfinite(s.phaseIn[v][0])) lastPhaseIn_[v] = s.phaseIn[v][0];
    phase_[v] = 0.0f;
  }
}

// What the four voices share at each sample: the stretch factor, the row limit that Fourier
// sets, and whether the voices reset.
inline void Osc::shareSamples(Span& s, int n, Chunk& c) {
  const std::int32_t rowCount = allHarmonics_ ? osc4::ALL_ROWS : osc4::ODD_ROWS;
  const double rowScale = static_cast<double>(rowCount - 1);
  for (int i = 0; i < n; ++i) {
    const double g = 10.0 * static_cast<double>(s.stretch[i]);
    c.stretchAt[i] = g < 0.0 ? 0.0 : g;
    const float F = s.fourier[i];
    if (!(F == s.lastFourier)) {
      s.lastFourier = F;
      partialLimit_ = roundToInt(10.0 * static_cast<double>(F) * rowScale + 0.5);
      if (partialLimit_ <= 0) partialLimit_ = 1;
      if (partialLimit_ > rowCount) partialLimit_ = rowCount;
    }
    c.limitAt[i] = partialLimit_;
    notTriggered_ = s.trigger[i] >= 0.5f ? 0 : 1;
    if (firstSample_) {
      notTriggered_ = 0;
      firstSample_ = false;
    }
    c.resetAt[i] = notTriggered_ == 0;
  }
}

// The phases of the four voices side by side: the only state carried from sample to sample,
// four independent chains.
inline void Osc::advancePhases(const Span& s, int n, Chunk& c) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In locals: the output buffers could alias the members otherwise.
  float phase[4], lastIn[4];
  for (int v = 0; v < 4; ++v) {
    phase[v] = phase_[v];
    lastIn[v] = lastPhaseIn_[v];
  }
  for (int i = 0; i < n; ++i) {
#pragma GCC unroll 4
    for (int v = 0; v < 4; ++v) {
      c.phaseAt[v][i] = nan;
      const float f = s.freq[v][i];
      if (!(f <= s.fmax && static_cast<double>(f) >= FMIN)) continue; // phase kept
      const float J = s.phaseIn[v][i];
      const double a = static_cast<double>(phase[v]) + static_cast<double>(lastIn[v]) +
                       static_cast<double>(f) * s.inv;
      // Times notTriggered_, which is 1 but at a reset.
      const double x = (c.resetAt[i] ? a * 0.0 : a) - static_cast<double>(J);
      const double e = wrapPhase(x);
      if (e != e) continue; // a phase input that is not finite: phase kept
      c.phaseAt[v][i] = e;
      lastIn[v] = J;
      phase[v] = static_cast<float>(e);
    }
  }
  for (int v = 0; v < 4; ++v) {
    phase_[v] = phase[v];
    lastPhaseIn_[v] = lastIn[v];
  }
}

// The row that a sample reads: as many partials as fit below flimit and the Fourier limit allow
// (the sine has one row).
inline const float* Osc::rowFor(float freq, std::int32_t limit, PartialRows& rows) const {
  if (isSine_) return table_;
  const std::int32_t usable = rows.usable(freq);
  return table_ + ((usable < limit ? usable : limit) - 1) * osc4::ROW;
}

// One voice's output at one sample, from its phase (NaN where silent).
inline float Osc::sampleAt(double phase, double stretch, float freq, std::int32_t limit,
                           PartialRows& rows) const {
  if (phase != phase) return 0.0f;
  const double p = wrapPhase(stretch * phase); // the product is never below 0
  if (p != p) return 0.0f; // a stretch that is not finite leaves no phase to read at
  const EntryAt at = entryAt(p);
  const float* T = rowFor(freq, limit, rows);
  const double low = T[at.idx], high = T[at.idx + 1];
  return static_cast<float>(at.sign * ((1.0 - at.frac) * low + at.frac * high));
}

// One voice's table reads; they depend on nothing but that sample's values and so overlap
// freely.
inline void Osc::readTables(const Span& s, int v, int n, const Chunk& c, PartialRows& rows) const {
  const float* f = s.freq[v];
  const double* e = c.phaseAt[v];
  float* y = s.out[v];
  int i = 0;
#if defined(TESSEL_OSC_PAIRS)
  // Two samples side by side where both stretched phases lie in [0, 2), which is all of them
  // but at silence or a large stretch.
  for (; i + 2 <= n; i += 2) {
    const Pair x = Pair{c.stretchAt[i], c.stretchAt[i + 1]} * Pair{e[i], e[i + 1]};
    if (!all(both(x >= 0.0, x < 2.0))) {
      y[i] = sampleAt(e[i], c.stretchAt[i], f[i], c.limitAt[i], rows);
      y[i + 1] = sampleAt(e[i + 1], c.stretchAt[i + 1], f[i + 1], c.limitAt[i + 1], rows);
      continue;
    }
    const Lookup<Pair> at = lookupAt(select(x < 1.0, x, x - 1.0));
    std::int32_t i0, i1;
    wholeLanes(at.idx, i0, i1);
    const float* T0 = rowFor(f[i], c.limitAt[i], rows);
    const float* T1 = rowFor(f[i + 1], c.limitAt[i + 1], rows);
    storeFloats(y + i, interpolate(at, Pair{T0[i0], T1[i1]}, Pair{T0[i0 + 1], T1[i1 + 1]}));
  }
#endif
  for (; i < n; ++i)
    y[i] = sampleAt(e[i], c.stretchAt[i], f[i], c.limitAt[i], rows);
}

// The span goes in chunks through three passes: the values shared by the voices, the phases of
// the four voices, then per voice the table reads.
void Osc::subProcess(int start, int frames) {
  const double k = static_cast<double>(getSamplingRate()) / 1000.0;
  Span s;
  s.inv = static_cast<float>(1.0 / k);
  s.fmax = static_cast<float>(static_cast<double>(FMAX_OF_HALF_RATE) * k * 0.5);
  s.flimit = static_cast<float>(static_cast<double>(FLIMIT_OF_HALF_RATE) * k * 0.5);
  if (frames <= 0) return;

  s.trigger = triggerIn_.buffer() + start;
  s.fourier = fourierIn_.buffer() + start;
  s.stretch = stretchIn_.buffer() + start;
  for (int v = 0; v < 4; ++v) {
    s.freq[v] = voices_[v].freq.buffer() + start;
    s.phaseIn[v] = voices_[v].phase.buffer() + start;
    s.out[v] = voices_[v].out.buffer() + start;
  }
  if (firstSample_) startVoices(s);

  const bool oddOnly = allHarmonics_ == 0;
  PartialRows rows[4] = {
      {s.flimit, oddOnly}, {s.flimit, oddOnly}, {s.flimit, oddOnly}, {s.flimit, oddOnly}};
  Chunk c;
  for (int done = 0; done < frames; done += Chunk::SIZE) {
    const int n = frames - done < Chunk::SIZE ? frames - done : Chunk::SIZE;
    shareSamples(s, n, c);
    advancePhases(s, n, c);
    for (int v = 0; v < 4; ++v)
      readTables(s, v, n, c, rows[v]);
    s.advance(n);
  }
}

namespace {
const std::int32_t registered = registerProcessor(u"QEL Audio Osc 4", &createModule<Osc>);
}
