// A control signal, as a sample-and-hold or a control-rate output makes one: values held for
// many samples each. What describes it is its levels, how long it holds them and whether the
// sequence repeats, not a spectrum.
#include "analysis.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>

namespace tessel::cli {

namespace {

// A hold is at least this many samples, and holds make up this share of the samples at least.
constexpr std::size_t MIN_HOLD = 16;
constexpr double HELD_SHARE = 0.99;
// A sequence that repeats faster than this is a tone (a square wave), measured as one.
constexpr double TONE_PERIOD_SECONDS = 0.05;
// The correlation of the sequence with itself one period later, at least; and how far into it
// the period is looked for.
constexpr double REPEATS = 0.9;
constexpr std::size_t MAX_REPEAT_SPAN = 1u << 21;

// The shortest lag at which x (demeaned) matches itself to REPEATS, within the first half.
std::optional<double> repeatsEvery(const float* x, std::size_t n) {
  std::size_t m = std::min(n, MAX_REPEAT_SPAN), size = 2 * m;
  double mean = 0;
  for (std::size_t i = 0; i < m; ++i)
    mean += x[i];
  mean /= static_cast<double>(m);
  double* in = fftw_alloc_real(size);
  fftw_complex* spectrum = fftw_alloc_complex(size / 2 + 1);
  fftw_plan forward = fftw_plan_dft_r2c_1d(static_cast<int>(size), in, spectrum, FFTW_ESTIMATE);
  fftw_plan back = fftw_plan_dft_c2r_1d(static_cast<int>(size), spectrum, in, FFTW_ESTIMATE);
  std::vector<double> y(m);
  for (std::size_t i = 0; i < size; ++i)
    in[i] = i < m ? (y[i] = x[i] - mean) : 0.0;
  fftw_execute(forward);
  for (std::size_t k = 0; k <= size / 2; ++k) {
    spectrum[k][0] = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
    spectrum[k][1] = 0;
  }
  fftw_execute(back); // in[L] = size x the sum of y[i] y[i + L]
  // The energies of the two overlapping parts at each lag.
  std::vector<double> head(m + 1, 0.0);
  for (std::size_t i = 0; i < m; ++i)
    head[i + 1] = head[i] + y[i] * y[i];
  auto r = [&](std::size_t lag) {
    double a = head[m - lag], b = head[m] - head[lag];
    return a > 0 && b > 0 ? in[lag] / static_cast<double>(size) / std::sqrt(a * b) : 0.0;
  };
  std::optional<double> out;
  bool apart = false;
  for (std::size_t lag = 1; lag + 1 <= m / 2 && !out; ++lag) {
    double v = r(lag);
    apart = apart || v < 0.5;
    if (apart && v >= REPEATS && v >= r(lag - 1) && v >= r(lag + 1)) {
      double a = r(lag - 1), c = r(lag + 1), d = a - 2 * v + c;
      out = static_cast<double>(lag) + (d < 0 ? 0.5 * (a - c) / d : 0.0);
    }
  }
  fftw_destroy_plan(forward);
  fftw_destroy_plan(back);
  fftw_free(in);
  fftw_free(spectrum);
  return out;
}

} // namespace

std::optional<HeldSteps> heldSteps(const float* x, std::size_t n, double rate) {
  std::vector<std::size_t> runs;
  std::vector<float> values;
  std::size_t held = 0;
  for (std::size_t i = 0; i < n;) {
    if (!std::isfinite(x[i])) return std::nullopt;
    std::size_t j = i + 1;
    while (j < n && x[j] == x[i])
      ++j;
    runs.push_back(j - i);
    values.push_back(x[i]);
    if (j - i >= MIN_HOLD) held += j - i;
    i = j;
  }
  if (runs.size() < 2 || static_cast<double>(held) < HELD_SHARE * static_cast<double>(n))
    return std::nullopt;
  HeldSteps s;
  s.changes = runs.size() - 1;
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  s.levels = values.size();
  s.low = values.front();
  s.high = values.back();
  // The first and last holds are cut by the ends of the channel.
  for (std::size_t r = 1; r + 1 < runs.size(); ++r) {
    s.shortestHold = s.shortestHold ? std::min(s.shortestHold, runs[r]) : runs[r];
    s.longestHold = std::max(s.longestHold, runs[r]);
  }
  s.regular = s.shortestHold > 0;
  for (std::size_t r = 1; r + 1 < runs.size() && s.regular; ++r)
    s.regular = runs[r] % s.shortestHold == 0;
  if (auto lag = repeatsEvery(x, n)) {
    s.periodSeconds = *lag / rate;
    if (*s.periodSeconds < TONE_PERIOD_SECONDS) return std::nullopt;
  }
  return s;
}

} // namespace tessel::cli
