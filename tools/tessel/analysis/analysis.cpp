#include "analysis.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessel::cli {

namespace {

const double pi = 3.14159265358979323846;

// The longest segment analysed at once: 5.5 s at 48 kHz, a bin of 0.18 Hz.
constexpr std::size_t MAX_SEGMENT = 1u << 18;
// Fewer samples than this give no spectrum worth reading.
constexpr std::size_t MIN_SEGMENT = 256;
// A component's own lobe ends this many bins from its centre.
constexpr int LOBE = ALIAS_RESOLUTION_BINS;
// A tone weaker than this (dBFS) is taken for none.
constexpr double TONE_FLOOR_DB = -140;
// The pitch frames: at most this many, each about this long, and at least this many periods of
// the strongest component so that its harmonics stand apart.
constexpr int MAX_FRAMES = 400;
constexpr double FRAME_SECONDS = 0.085;
constexpr double FRAME_PERIODS = 10;
// Frame to frame, a steady tone's fundamental varies less than this ratio.
constexpr double STEADY_RATIO = 1.01;

// Seven-term minimum Blackman-Harris window (sidelobes below -180 dB).
const double windowTerms[] = {0.27105140069342, 0.43329793923448, 0.21812299954311,
                              0.06592544638803, 0.01081174209837, 0.00077658482522,
                              0.00001388721735};

double windowAt(std::size_t i, std::size_t n) {
  double t = 2 * pi * static_cast<double>(i) / static_cast<double>(n), w = 0;
  for (int k = 0; k < 7; ++k)
    w += (k % 2 ? -1 : 1) * windowTerms[k] * std::cos(k * t);
  return w;
}

// The largest length at most n made of the factors 2, 3 and 5, which FFTW transforms fastest.
std::size_t smoothAtMost(std::size_t n) {
  for (std::size_t m = n; m > 1; --m) {
    std::size_t r = m;
    for (std::size_t f : {2, 3, 5})
      while (r % f == 0)
        r /= f;
    if (r == 1) return m;
  }
  return 1;
}

// The samples demeaned and windowed, as the transform and the fit see them.
struct Windowed {
  std::vector<double> y, w;
  double sum = 0; // of the window
};

Windowed windowed(const float* x, std::size_t n) {
  Windowed s;
  double mean = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (std::isfinite(x[i])) mean += x[i];
  mean /= static_cast<double>(n);
  s.y.resize(n);
  s.w.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    s.w[i] = windowAt(i, n);
    s.sum += s.w[i];
    s.y[i] = std::isfinite(x[i]) ? x[i] - mean : 0.0;
  }
  return s;
}

Spectrum transform(const Windowed& s, double rate) {
  std::size_t n = s.y.size();
  Spectrum out;
  out.size = n;
  out.binHz = rate / static_cast<double>(n);
  double* in = fftw_alloc_real(n);
  fftw_complex* bins = fftw_alloc_complex(n / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in, bins, FFTW_ESTIMATE);
  for (std::size_t i = 0; i < n; ++i)
    in[i] = s.y[i] * s.w[i];
  fftw_execute(plan);
  out.db.resize(n / 2 + 1);
  for (std::size_t k = 0; k <= n / 2; ++k) {
    double mag = std::hypot(bins[k][0], bins[k][1]) * 2 / s.sum;
    out.db[k] = static_cast<float>(20 * std::log10(std::max(mag, 1e-15)));
  }
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(bins);
  return out;
}

// The peak at bin k, placed between the bins by a parabola through the dB of its neighbours.
Component interpolated(const Spectrum& s, std::size_t k) {
  if (k == 0 || k + 1 >= s.db.size()) return {s.hzOf(static_cast<double>(k)), s.db[k]};
  double a = s.db[k - 1], b = s.db[k], c = s.db[k + 1];
  double d = a - 2 * b + c, p = d < 0 ? 0.5 * (a - c) / d : 0.0;
  return {s.hzOf(static_cast<double>(k) + p), b - 0.25 * (a - c) * p};
}

// Every component above `floorDb`: a bin that is the highest of its neighbourhood (the first of
// equals), so that the skirts of a strong component do not count as components of their own.
std::vector<Component> peaks(const Spectrum& s, double floorDb) {
  std::vector<Component> out;
  std::size_t n = s.db.size();
  for (std::size_t k = 1; k + 1 < n; ++k) {
    float v = s.db[k];
    if (v <= floorDb || v < s.db[k - 1] || v < s.db[k + 1]) continue;
    std::size_t lo = k > LOBE ? k - LOBE : 0, hi = std::min(n - 1, k + LOBE);
    bool highest = true;
    for (std::size_t j = lo; j <= hi && highest; ++j)
      highest = j == k || s.db[j] < v || (s.db[j] == v && j > k);
    if (highest) out.push_back(interpolated(s, k));
  }
  return out;
}

// The least-squares fit of a sine at `hz` under the window: the energy it takes out and its
// amplitude. The fit holds the tone's mirror image at -hz, which the plain transform does not,
// so it stays exact down to a few cycles per segment.
struct Fit {
  double energy = 0, amplitude = 0;
};

Fit fitAt(const Windowed& s, double rate, double hz) {
  double step = 2 * pi * hz / rate;
  double cr = std::cos(step), ci = std::sin(step), c = 1, si = 0;
  double cx = 0, sx = 0, cc = 0, ss = 0, cs = 0;
  for (std::size_t i = 0; i < s.y.size(); ++i) {
    if (i % 4096 == 0) { // fresh from the library, so that rounding does not pile up
      c = std::cos(step * static_cast<double>(i));
      si = std::sin(step * static_cast<double>(i));
    }
    double w = s.w[i], wy = w * s.y[i];
    cx += wy * c;
    sx += wy * si;
    cc += w * c * c;
    ss += w * si * si;
    cs += w * c * si;
    double nc = c * cr - si * ci;
    si = si * cr + c * ci;
    c = nc;
  }
  double det = cc * ss - cs * cs;
  if (!(det > 0)) return {};
  double a = (cx * ss - sx * cs) / det, b = (sx * cc - cx * cs) / det;
  return {a * cx + b * sx, std::hypot(a, b)};
}

// The frequency within `span` of `hz` whose fit takes the most energy: golden-section search.
Component refine(const Windowed& s, double rate, double hz, double span) {
  const double g = (std::sqrt(5.0) - 1) / 2;
  double lo = std::max(hz - span, 1e-9), hi = std::min(hz + span, rate / 2);
  double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
  double fa = fitAt(s, rate, a).energy, fb = fitAt(s, rate, b).energy;
  for (int i = 0; i < 48 && hi - lo > 1e-9; ++i) {
    if (fa < fb) {
      lo = a;
      a = b;
      fa = fb;
      b = lo + g * (hi - lo);
      fb = fitAt(s, rate, b).energy;
    } else {
      hi = b;
      b = a;
      fb = fa;
      a = hi - g * (hi - lo);
      fa = fitAt(s, rate, a).energy;
    }
  }
  double f = (lo + hi) / 2;
  return {f, dbOf(fitAt(s, rate, f).amplitude)};
}

// The strongest component of n samples from x, refined; none when there is no tone.
std::optional<Component> strongestOf(const float* x, std::size_t n, double rate,
                                     Spectrum* keep = nullptr,
                                     std::vector<Component>* all = nullptr) {
  Windowed w = windowed(x, n);
  Spectrum s = transform(w, rate);
  std::vector<Component> found = peaks(s, ALIAS_FLOOR_DB);
  std::optional<Component> best;
  for (const auto& p : found)
    if (p.db > TONE_FLOOR_DB && (!best || p.db > best->db)) best = p;
  if (best) best = refine(w, rate, best->hz, s.binHz);
  if (keep) *keep = std::move(s);
  if (all) *all = std::move(found);
  return best;
}

void trackPitch(ChannelAnalysis& a, const std::vector<float>& x, double rate) {
  std::size_t n = x.size();
  double longest = std::max(FRAME_SECONDS * rate, FRAME_PERIODS * rate / a.strongest->hz);
  std::size_t frame = smoothAtMost(static_cast<std::size_t>(std::ceil(longest)) * 5 / 4);
  if (frame < MIN_SEGMENT || 3 * frame > n) return;
  std::size_t hop = std::max(frame / 2, (n - frame + MAX_FRAMES - 2) / (MAX_FRAMES - 1));
  a.frameSize = frame;
  a.hop = hop;
  double lo = std::numeric_limits<double>::infinity(), hi = 0;
  int voiced = 0;
  for (std::size_t start = 0; start + frame <= n; start += hop) {
    PitchPoint p;
    p.seconds = (static_cast<double>(start) + frame / 2.0) / rate;
    if (auto c = strongestOf(x.data() + start, frame, rate)) {
      p.hz = c->hz;
      lo = std::min(lo, c->hz);
      hi = std::max(hi, c->hz);
      ++voiced;
    }
    a.pitch.push_back(p);
  }
  a.pitchChanges = voiced >= 3 && hi > lo * STEADY_RATIO;
}

void highestPartial(ChannelAnalysis& a, const std::vector<Component>& found) {
  for (const auto& p : found)
    if (p.db > PARTIAL_FLOOR_DB)
      a.highestPartialHz = std::max(a.highestPartialHz.value_or(0), p.hz);
}

// Levels at the harmonics, the highest partial and the strongest component that is no harmonic.
void harmonics(ChannelAnalysis& a, const std::vector<Component>& found) {
  const Spectrum& s = a.spectrum;
  double f0 = a.fundamental->hz, perBin = f0 / s.binHz;
  highestPartial(a, found);
  if (a.highestPartialHz && std::fabs(*a.highestPartialHz - f0) <= LOBE * s.binHz)
    a.highestPartialHz = f0;
  if (perBin < 4) return; // harmonics closer than the window resolves
  int tolerance = std::min(LOBE, static_cast<int>(perBin / 2));
  // A harmonic is where the fundamental puts it, more exactly than its bins tell.
  if (a.highestPartialHz) {
    double k = std::round(*a.highestPartialHz / f0);
    if (k >= 1 && std::fabs(*a.highestPartialHz - k * f0) <= tolerance * s.binHz)
      a.highestPartialHz = k * f0;
  }
  auto last = static_cast<long>(s.db.size()) - 1;
  for (long k = 1; k * f0 <= s.hzOf(static_cast<double>(last)) && k <= 65536; ++k) {
    long centre = std::lround(k * perBin), best = -1;
    for (long j = std::max(1L, centre - tolerance); j <= std::min(last, centre + tolerance); ++j)
      if (best < 0 || s.db[j] > s.db[best]) best = j;
    if (best < 0) break;
    a.harmonics.push_back({k * f0, interpolated(s, static_cast<std::size_t>(best)).db});
  }
  for (const auto& p : found) {
    double k = std::round(p.hz / f0);
    if (std::fabs(p.hz - k * f0) <= tolerance * s.binHz) continue; // DC counts as k = 0
    if (!a.alias || p.db - a.fundamental->db > a.alias->db)
      a.alias = Component{p.hz, p.db - a.fundamental->db};
  }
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

ChannelAnalysis analyzeChannel(const std::vector<float>& x, double rate) {
  ChannelAnalysis a;
  a.frames = x.size();
  double sum = 0, squares = 0;
  a.constant = !x.empty() && std::isfinite(x.front()) && x.front() != 0;
  for (float v : x) {
    a.constant = a.constant && v == x.front();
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
  if (x.empty()) return a;
  a.dc = sum / static_cast<double>(x.size());
  a.rms = std::sqrt(squares / static_cast<double>(x.size()));
  if (a.silent || x.size() < MIN_SEGMENT) return a;
  // The end of the channel: a steady tone has settled there.
  std::size_t n = smoothAtMost(std::min(x.size(), MAX_SEGMENT));
  std::vector<Component> found;
  a.strongest = strongestOf(x.data() + (x.size() - n), n, rate, &a.spectrum, &found);
  if (!a.strongest) return a;
  trackPitch(a, x, rate);
  if (a.pitchChanges) {
    highestPartial(a, found);
    return a;
  }
  a.fundamental = a.strongest;
  harmonics(a, found);
  return a;
}

} // namespace tessel::cli
