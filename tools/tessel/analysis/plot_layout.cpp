#include "plot_layout.h"

#include "core/names.h"

#include <algorithm>
#include <cmath>

namespace tessel::cli::draw {

namespace {

constexpr double PLOT_PI = 3.14159265358979323846;
// The cycles the waveform shows, and the most samples it spans.
constexpr double SHOWN_CYCLES = 4;
constexpr std::size_t MAX_SHOWN = 8192;
// Fewer samples than this per pixel are drawn as the converter plays them: through a windowed
// sinc this many samples either side, evaluated this many times per pixel.
constexpr double SPARSE_PER_PIXEL = 2;
constexpr long SINC_HALF_WIDTH = 48;
constexpr double KAISER_BETA = 9;
constexpr double POINTS_PER_PIXEL = 2;

// The modified Bessel function of order 0, by its series.
double besselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 64 && term > 1e-17 * sum; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// The band-limited signal at time t (in samples), silence outside the channel.
double between(const std::vector<float>& x, double t, double norm) {
  auto centre = static_cast<long>(std::floor(t));
  double sum = 0;
  for (long k = centre - SINC_HALF_WIDTH + 1; k <= centre + SINC_HALF_WIDTH; ++k) {
    if (k < 0 || k >= static_cast<long>(x.size()) || !std::isfinite(x[static_cast<std::size_t>(k)]))
      continue;
    double d = t - static_cast<double>(k), r = d / SINC_HALF_WIDTH;
    if (std::fabs(r) >= 1) continue;
    double sinc = d == 0 ? 1 : std::sin(PLOT_PI * d) / (PLOT_PI * d);
    sum +=
        x[static_cast<std::size_t>(k)] * sinc * besselI0(KAISER_BETA * std::sqrt(1 - r * r)) / norm;
  }
  return sum;
}

// The frequency a channel's cycles are counted in: its fundamental, its lowest tone, its first
// pitch, its strongest component.
std::optional<double> cycleHz(const ChannelAnalysis& a) {
  if (a.fundamental) return a.fundamental->hz;
  if (!a.tones.empty()) return a.tones.front().lowest.hz;
  for (const auto& p : a.pitch)
    if (p.hz) return p.hz;
  if (a.strongest) return a.strongest->hz;
  return std::nullopt;
}

struct Rect {
  double left, top, right, bottom;
};

bool crosses(const Rect& r, const Point& a, const Point& b) {
  // Clipped against the box, Liang-Barsky: the segment meets it if any part is left.
  double t0 = 0, t1 = 1, dx = b.x - a.x, dy = b.y - a.y;
  const double p[] = {-dx, dx, -dy, dy};
  const double q[] = {a.x - r.left, r.right - a.x, a.y - r.top, r.bottom - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  return true;
}

} // namespace

WaveView waveView(const ChannelAnalysis& a, std::size_t size, double rate, std::size_t first) {
  WaveView v;
  v.first = std::min(first, size);
  auto left = static_cast<double>(size - v.first);
  if (a.steps) { // a control signal: all of it
    v.span = left;
    v.title = "all " + number(left / rate, "%.4g s");
    return v;
  }
  std::optional<double> hz = cycleHz(a);
  double span = hz && *hz >= 1 ? SHOWN_CYCLES * rate / *hz : rate / 100;
  v.span = std::min({span, left - 1, static_cast<double>(MAX_SHOWN)});
  if (v.span <= 0) return v;
  v.title = "first " + number(1000.0 * v.span / rate, "%.3g ms");
  if (hz && v.span * *hz / rate >= 1) {
    v.cycles = v.span * *hz / rate;
    v.title += " (" + number(*v.cycles, "%.3g cycles)");
  }
  return v;
}

std::vector<Point> waveformCurve(const std::vector<float>& x, const WaveView& v, double pixels) {
  std::vector<Point> out;
  if (v.span <= 0) return out;
  if (v.span >= SPARSE_PER_PIXEL * pixels) {
    for (std::size_t i = 0; static_cast<double>(i) <= v.span && v.first + i < x.size(); ++i) {
      float s = x[v.first + i];
      out.push_back({static_cast<double>(i), std::isfinite(s) ? s : 0.0});
    }
    return out;
  }
  double norm = besselI0(KAISER_BETA);
  auto points = static_cast<std::size_t>(std::ceil(POINTS_PER_PIXEL * pixels));
  for (std::size_t i = 0; i <= points; ++i) {
    double t = v.span * static_cast<double>(i) / static_cast<double>(points);
    out.push_back({t, between(x, static_cast<double>(v.first) + t, norm)});
  }
  return out;
}

std::string limitLabel(double limitHz, std::optional<double> highestPartialHz) {
  std::string s = "fundamental's limit " + (limitHz >= 1000 ? number(limitHz / 1000, "%.3g kHz")
                                                            : number(limitHz, "%.3g Hz"));
  if (highestPartialHz && *highestPartialHz > limitHz) s += "; partials pass it";
  return s;
}

double levelFloor(const ChannelAnalysis& a) {
  double lowest = DB_HI;
  auto take = [&](const ChannelAnalysis& c) {
    if (!c.alias) return;
    double reference = c.fundamental ? c.fundamental->db : -1e9;
    for (const auto& t : c.tones)
      reference = std::max(reference, t.lowest.db);
    if (reference > -1e9) lowest = std::min(lowest, c.alias->db + reference);
  };
  take(a);
  for (const auto& s : a.segments)
    take(s);
  // Room below it for the circle and its label, to a whole 20 dB.
  if (lowest - 10 < DB_LO) return std::max(20 * std::floor((lowest - 10) / 20), DB_LO - 60);
  return DB_LO;
}

Point aliasLabelAt(const Box& panel, const Point& at, double width, double height,
                   const std::vector<Point>& harmonicLine) {
  return aliasLabelAt(panel, at, width, height, std::vector<std::vector<Point>>{harmonicLine});
}

Point aliasLabelAt(const Box& panel, const Point& at, double width, double height,
                   const std::vector<std::vector<Point>>& lines) {
  // Beside the circle, then above and below it, then further out; the first place inside the
  // panel that the harmonics' line does not cross.
  const double gap = 7, off[][2] = {{1, 0},  {-1, 0},  {1, -1}, {-1, -1}, {1, 1},  {-1, 1},
                                    {1, -2}, {-1, -2}, {1, 2},  {-1, 2},  {1, -3}, {-1, -3},
                                    {1, 3},  {-1, 3},  {1, -4}, {-1, -4}, {1, 4},  {-1, 4}};
  std::optional<Point> fallback;
  for (const auto& o : off) {
    double left = o[0] > 0 ? at.x + gap : at.x - gap - width;
    double baseline = at.y + height / 2 - 1 + o[1] * (height + 4);
    Rect r{left - 2, baseline - height, left + width + 2, baseline + 3};
    if (r.left < panel.x || r.right > panel.x + panel.w || r.top < panel.y ||
        r.bottom > panel.y + panel.h)
      continue;
    if (!fallback) fallback = Point{left, baseline};
    bool clear = true;
    for (const auto& line : lines) {
      for (std::size_t i = 1; i < line.size() && clear; ++i)
        clear = !crosses(r, line[i - 1], line[i]);
      if (line.size() == 1) clear = clear && !crosses(r, line[0], line[0]);
    }
    if (clear) return {left, baseline};
  }
  if (fallback) return *fallback;
  return {std::min(std::max(at.x + gap, panel.x + 2), panel.x + panel.w - width - 2),
          std::min(std::max(at.y, panel.y + height), panel.y + panel.h - 3)};
}

} // namespace tessel::cli::draw
