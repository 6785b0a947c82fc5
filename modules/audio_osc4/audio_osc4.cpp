#include "audio_osc4.h"

#include "osc_math.h"

#include <cmath>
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

const double SINE_STEP = 0.01227184630308513; // 2 pi / 512
const double PI = 3.141592653589793;

// One family: row 0 from its float coefficient, then row r adds harmonic(r) with coefficient(h)
// rounded to a float; every entry is one double multiply-add rounded to a float.
template <int Rows, class Harmonic, class Coefficient>
void buildFamily(float (&rows)[Rows][Osc::ROW], const float* sine, float first, Harmonic harmonic,
                 Coefficient coefficient) {
  for (int j = 0; j < Osc::ROW; ++j)
    rows[0][j] = static_cast<float>(static_cast<double>(first) * static_cast<double>(sine[j]));
  for (int r = 1; r < Rows; ++r) {
    const int h = harmonic(r);
    const double c = static_cast<float>(coefficient(h));
    int j = 0;
#if defined(TESSEL_OSC_PAIRS)
    for (; j + 2 <= Osc::ROW; j += 2) {
      const Pair s = {sine[(j * h) % Osc::SINE_POINTS], sine[((j + 1) * h) % Osc::SINE_POINTS]};
      storeFloats(&rows[r][j], loadFloats(&rows[r - 1][j]) + c * s);
    }
#endif
    for (; j < Osc::ROW; ++j)
      rows[r][j] = static_cast<float>(static_cast<double>(rows[r - 1][j]) +
                                      c * static_cast<double>(sine[(j * h) % Osc::SINE_POINTS]));
  }
}

double alternating(int n) { return n % 2 == 0 ? 1.0 : -1.0; } // (-1)^n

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
  buildTables();
  firstSample_ = true;
  notTriggered_ = 1;
  // The routine reads the selected table before any Waveform value can have arrived: start on
  // the pin's default, the sine.
  selectTable(0);
}

void Osc::buildTables() {
  for (int i = 0; i < SINE_POINTS; ++i)
    sineTable_[i] = static_cast<float>(0.5 * tessel::osc::sine(SINE_STEP * i));

  buildFamily(
      triangleTable_, sineTable_, 0.8105694651603699f, [](int r) { return 2 * r + 1; },
      [](int h) { return alternating((h - 1) / 2) * 0.8105694691387022 / double(h * h); });
  buildFamily(
      triSawTable_, sineTable_, 0.7090091705322266f, [](int r) { return r + 1; },
      [](int h) {
        // sin(2 pi / 8) enters as this value, three ulps short of the sine's.
        const double s = h == 2 ? 0.7071067811865472 : tessel::osc::sine(h * PI / 8.0);
        return -0.20264236728467555 * alternating(h) * (8.0 / 7.0) * 8.0 * s / double(h * h);
      });
  buildFamily(
      sawTable_, sineTable_, -0.6366197466850281f, [](int r) { return r + 1; },
      [](int h) { return -0.6366197723675814 / double(h); });
  buildFamily(
      squareTable_, sineTable_, 1.2732394933700562f, [](int r) { return 2 * r + 1; },
      [](int h) { return 1.2732395447351628 / double(h); });
}

void Osc::selectTable(std::int32_t waveform) {
  switch (waveform) {
  case 0:
    table_ = sineTable_;
    isSine_ = 1;
    break;
  case 1:
    table_ = triangleTable_[0];
    isSine_ = 0;
    allHarmonics_ = 0;
    break;
  case 2:
    table_ = triSawTable_[0];
    isSine_ = 0;
    allHarmonics_ = 1;
    break;
  case 3:
    table_ = sawTable_[0];
    isSine_ = 0;
    allHarmonics_ = 1;
    break;
  case 4:
    table_ = squareTable_[0];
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
        voices_[v].freq.streaming() || static_cast<double>(voices_[v].freq.valueAt()) >= 0.0001;
  for (int v = 0; v < 4; ++v)
    voices_[v].out.declareStreaming(active[v]);
  setProcessRoutine(&Osc::subProcess);
  if (sleepIn_.streaming())
    allowSleep(false);
  else
    allowSleep(sleepIn_.valueAt() == 0.0f);
}

void Osc::subProcess(int start, int frames) {
  const double k = static_cast<double>(getSamplingRate()) / 1000.0;
  const double inv = static_cast<float>(1.0 / k);
  const float fmax = static_cast<float>(static_cast<double>(0.925001f) * k * 0.5);
  const double flimit = static_cast<float>(static_cast<double>(0.925002f) * k * 0.5);
  if (frames <= 0) return;

  const float* trigger = triggerIn_.buffer() + start;
  const float* fourier = fourierIn_.buffer() + start;
  const float* stretch = stretchIn_.buffer() + start;
  const float* freq[4];
  const float* phaseIn[4];
  float* out[4];
  for (int v = 0; v < 4; ++v) {
    freq[v] = voices_[v].freq.buffer() + start;
    phaseIn[v] = voices_[v].phase.buffer() + start;
    out[v] = voices_[v].out.buffer() + start;
  }

  if (firstSample_) {
    for (int v = 0; v < 4; ++v) {
      // A phase state that is not finite would never recover: a reset multiplies it by 0.
      if (std::isfinite(phaseIn[v][0])) lastPhaseIn_[v] = phaseIn[v][0];
      phase_[v] = 0.0f;
    }
  }

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::int32_t rowCount = (allHarmonics_ + 1) * 128;
  const double rowScale = static_cast<double>(rowCount - 1);
  const bool oddOnly = allHarmonics_ == 0;
  // The row limit depends only on the Fourier sample and the partial count only on the
  // frequency sample (flimit is fixed for the span): each is computed again only when its input
  // changes.
  float lastFourier = std::numeric_limits<float>::quiet_NaN();
  float lastFreq[4];
  std::int32_t usableRows[4] = {1, 1, 1, 1};
  for (float& f : lastFreq)
    f = std::numeric_limits<float>::quiet_NaN();

  // The span goes in chunks through three passes: the values shared by the voices, then the
  // phases of the four voices side by side (the only state carried from sample to sample, four
  // independent chains), then per voice the table reads, which depend on nothing but that
  // sample's values and so overlap freely.
  constexpr int CHUNK = 128;
  double stretchAt[CHUNK];
  std::int32_t limitAt[CHUNK];
  bool resetAt[CHUNK];
  double phaseAt[4][CHUNK]; // NaN where the voice is silent: out of range, or no finite phase
  for (int done = 0; done < frames; done += CHUNK) {
    const int n = frames - done < CHUNK ? frames - done : CHUNK;

    for (int i = 0; i < n; ++i) {
      double g = 10.0 * static_cast<double>(stretch[done + i]);
      stretchAt[i] = g < 0.0 ? 0.0 : g;
      const float F = fourier[done + i];
      if (!(F == lastFourier)) {
        lastFourier = F;
        partialLimit_ = roundToInt(10.0 * static_cast<double>(F) * rowScale + 0.5);
        if (partialLimit_ <= 0) partialLimit_ = 1;
        if (partialLimit_ > rowCount) partialLimit_ = rowCount;
      }
      limitAt[i] = partialLimit_;
      notTriggered_ = trigger[done + i] >= 0.5f ? 0 : 1;
      if (firstSample_) {
        notTriggered_ = 0;
        firstSample_ = false;
      }
      resetAt[i] = notTriggered_ == 0;
    }

    // In locals: the output buffers could alias the members otherwise.
    float phase[4], lastIn[4];
    for (int v = 0; v < 4; ++v) {
      phase[v] = phase_[v];
      lastIn[v] = lastPhaseIn_[v];
    }
    for (int i = 0; i < n; ++i) {
#pragma GCC unroll 4
      for (int v = 0; v < 4; ++v) {
        phaseAt[v][i] = nan;
        const float f = freq[v][done + i];
        if (!(f <= fmax && static_cast<double>(f) >= 0.0001)) continue; // phase kept
        const float J = phaseIn[v][done + i];
        const double a = static_cast<double>(phase[v]) + static_cast<double>(lastIn[v]) +
                         static_cast<double>(f) * inv;
        // Times notTriggered_, which is 1 but at a reset.
        const double x = (resetAt[i] ? a * 0.0 : a) - static_cast<double>(J);
        const double e = wrapPhase(x);
        if (e != e) continue; // a phase input that is not finite: phase kept
        phaseAt[v][i] = e;
        lastIn[v] = J;
        phase[v] = static_cast<float>(e);
      }
    }
    for (int v = 0; v < 4; ++v) {
      phase_[v] = phase[v];
      lastPhaseIn_[v] = lastIn[v];
    }

    for (int v = 0; v < 4; ++v) {
      const float* f = freq[v] + done;
      const double* e = phaseAt[v];
      float* y = out[v] + done;
      // The row that sample i reads: as many partials as fit below flimit and the Fourier limit
      // allow (the sine has one row).
      auto rowAt = [&](int i) {
        if (isSine_) return table_;
        if (!(f[i] == lastFreq[v])) {
          lastFreq[v] = f[i];
          std::int32_t K = roundToInt(flimit / static_cast<double>(f[i]) - 0.5);
          // Only a sample rate out of all reason gets here (K would be the most negative
          // integer): keep to row 0 rather than read before the table.
          if (K < 1) K = 1;
          usableRows[v] = oddOnly ? (K + 1) / 2 : K;
        }
        const std::int32_t rows = usableRows[v] < limitAt[i] ? usableRows[v] : limitAt[i];
        return table_ + (rows - 1) * ROW;
      };
      auto readOne = [&](int i) {
        if (e[i] != e[i]) {
          y[i] = 0.0f;
          return;
        }
        const double p = wrapPhase(stretchAt[i] * e[i]); // the product is never below 0
        if (p != p) { // a stretch that is not finite leaves no phase to read at
          y[i] = 0.0f;
          return;
        }
        double sign = 1.0;
        double q = p;
        if (p >= 0.5) {
          sign = -1.0;
          q = 1.0 - p;
        }
        const float M = static_cast<float>(512.0 * q);
        const std::int32_t idx = roundToInt(static_cast<double>(M) - 0.5);
        const double frac = static_cast<float>(static_cast<double>(M) - idx);
        const float* T = rowAt(i);
        y[i] = static_cast<float>(sign * ((1.0 - frac) * static_cast<double>(T[idx]) +
                                          frac * static_cast<double>(T[idx + 1])));
      };
      int i = 0;
#if defined(TESSEL_OSC_PAIRS)
      // Two samples side by side where both stretched phases lie in [0, 2), which is all of
      // them but at silence or a large stretch.
      const Pair one = {1.0, 1.0}, minusOne = {-1.0, -1.0};
      for (; i + 2 <= n; i += 2) {
        const Pair x = Pair{stretchAt[i], stretchAt[i + 1]} * Pair{e[i], e[i + 1]};
        if (!all(both(x >= 0.0, x < 2.0))) {
          readOne(i);
          readOne(i + 1);
          continue;
        }
        const Pair p = select(x < 1.0, x, x - 1.0);
        const PairMask upper = p >= 0.5;
        const Pair sign = select(upper, minusOne, one);
        const Pair q = select(upper, 1.0 - p, p);
        const Pair M = asFloats(512.0 * q);
        const Pair idx = roundToInts(M - 0.5);
        const Pair frac = asFloats(M - idx);
        const __m128i k = _mm_cvttpd_epi32((__m128d)idx);
        const int i0 = _mm_cvtsi128_si32(k), i1 = _mm_cvtsi128_si32(_mm_srli_si128(k, 4));
        const float* T0 = rowAt(i);
        const float* T1 = rowAt(i + 1);
        const Pair low = {T0[i0], T1[i1]}, high = {T0[i0 + 1], T1[i1 + 1]};
        storeFloats(y + i, sign * ((1.0 - frac) * low + frac * high));
      }
#endif
      for (; i < n; ++i)
        readOne(i);
    }
  }
}

namespace {
const std::int32_t registered = registerProcessor(u"QEL Audio Osc 4", &createModule<Osc>);
}
