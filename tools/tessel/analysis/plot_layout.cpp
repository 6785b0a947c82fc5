#include "plot_layout.h"

#include "core/names.h"

#include <algorithm>
#include <cmath>

namespace tessel::cli::draw {

WaveView waveView(const ChannelAnalysis& a, std::size_t size, double rate, std::size_t first) {
  std::optional<double> hz;
  if (a.fundamental) hz = a.fundamental->hz;
  for (const auto& p : a.pitch)
    if (!hz && p.hz) hz = p.hz;
  if (!hz && a.strongest) hz = a.strongest->hz;
  std::size_t n = size - first;
  std::size_t shown = hz && *hz >= 1
                          ? static_cast<std::size_t>(std::ceil(4 * rate / *hz - 1e-3)) + 1
                          : static_cast<std::size_t>(rate / 100);
  shown = std::min(std::max<std::size_t>(shown, 32), std::min<std::size_t>(n, 8192));
  WaveView v;
  v.first = first;
  v.span = shown > 1 ? static_cast<double>(shown - 1) : 0;
  double ms = 1000.0 * v.span / rate;
  v.title = "first " + number(ms, "%.3g ms");
  if (hz && v.span * *hz / rate >= 1) {
    v.cycles = v.span * *hz / rate;
    v.title += " (" + number(*v.cycles, "%.3g cycles)");
  }
  return v;
}

std::vector<Point> waveformCurve(const std::vector<float>& x, const WaveView& v, double) {
  std::vector<Point> out;
  for (std::size_t i = 0; static_cast<double>(i) <= v.span && v.first + i < x.size(); ++i) {
    float s = x[v.first + i];
    out.push_back({static_cast<double>(i), std::isfinite(s) ? s : 0.0});
  }
  return out;
}

std::string limitLabel(double limitHz, std::optional<double>) {
  return "limit " +
         (limitHz >= 1000 ? number(limitHz / 1000, "%.3g kHz") : number(limitHz, "%.3g Hz"));
}

double levelFloor(const ChannelAnalysis&) { return DB_LO; }

Point aliasLabelAt(const Box& panel, const Point& at, double width, double,
                   const std::vector<Point>&) {
  bool left = at.x > panel.x + panel.w - 90;
  return {left ? at.x - 7 - width : at.x + 7, at.y + 4};
}

} // namespace tessel::cli::draw
