#include "plot.h"

#include "analysis_report.h"
#include "plot_draw.h"

#include "core/names.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>

namespace tessel::cli {

namespace {

using namespace draw;

void waveform(cairo_t* cr, const Box& b, const std::vector<float>& x, const ChannelAnalysis& a,
              double rate) {
  WaveView v = waveView(a, x.size(), rate);
  if (v.span <= 0) return;
  std::vector<Point> curve = waveformCurve(x, v, b.w);
  // The axis ends at the channel's true peak.
  double top = a.peak > 0 && std::isfinite(a.peak) ? a.peak : 1;
  const double pad = 6;
  frame(cr, b);
  auto px = [&](double i) { return b.x + b.w * i / v.span; };
  auto py = [&](double s) { return b.y + pad + (b.h / 2 - pad) * (1 - s / top); };
  for (double s : {top, top / 2, 0.0, -top / 2, -top}) {
    gridLine(cr, b.x, py(s), b.x + b.w, py(s), s == 0 ? 0.75 : 0.88);
    colour(cr, 0, 0, 0);
    text(cr, b.x - 4, py(s) + 4, s == 0 ? std::string("0") : number(s, "%+.3g"), 10, 1);
  }
  text(cr, b.x - 4, b.y - 5, "FS", 10, 1);
  double ms = 1000.0 * v.span / rate, step = niceStep(ms, 6);
  for (double t = 0; t <= ms * 1.0001; t += step) {
    double xx = b.x + b.w * t / ms;
    gridLine(cr, xx, b.y, xx, b.y + b.h, 0.92);
    colour(cr, 0, 0, 0);
    text(cr, xx, b.y + b.h + 13, number(t, "%g"), 10, 0.5);
  }
  text(cr, b.x + b.w, b.y + b.h + 26, "time, ms", 10, 1);
  colour(cr, 0.1, 0.3, 0.7);
  cairo_set_line_width(cr, 1.3);
  for (std::size_t i = 0; i < curve.size(); ++i)
    (i ? cairo_line_to : cairo_move_to)(cr, px(curve[i].x), py(curve[i].y));
  cairo_stroke(cr);
  border(cr, b);
  colour(cr, 0, 0, 0);
  text(cr, b.x + b.w / 2, b.y - 6,
       v.title + ", true peak " + number(a.peak, "%.3g") + " = " +
           number(dbOf(a.peak), "%.1f dBFS"),
       11, 0.5);
}

// The module's limit and Nyquist across a frequency axis; `vertical` when frequency runs up.

} // namespace

bool plot(const std::string& png, const std::string& title,
          const std::vector<PlotChannel>& channels, double rate, bool linear, std::string& error) {
  const int width = 1200, row = 290, head = 36;
  int height = head + row * static_cast<int>(channels.size());
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  colour(cr, 0.96, 0.96, 0.94);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  colour(cr, 0, 0, 0);
  text(cr, 16, 24, title, 15);
  for (std::size_t c = 0; c < channels.size(); ++c) {
    const PlotChannel& ch = channels[c];
    const ChannelAnalysis& a = *ch.analysis;
    double y = head + row * static_cast<double>(c);
    colour(cr, 0, 0, 0);
    std::string summary = toneSummary(a);
    if (!a.silent) summary += ", peak " + number(dbOf(a.peak), "%.1f dBFS");
    text(cr, 16, y + 20, ch.name + "    " + summary, 13);
    waveform(cr, {70, y + 50, 470, row - 96.0}, *ch.samples, a, rate);
    if (a.pitchChanges && a.frameSize > 0)
      spectrogramPanel(cr, {640, y + 50, 490, row - 96.0}, *ch.samples, a, rate, ch.limitHz,
                       linear);
    else
      spectrumPanel(cr, {640, y + 50, 530, row - 96.0}, a, rate, ch.limitHz, linear);
  }
  cairo_destroy(cr);
  cairo_status_t st = cairo_surface_write_to_png(surface, png.c_str());
  cairo_surface_destroy(surface);
  // Drops the font caches, so a leak checker sees nothing left behind.
  cairo_debug_reset_static_data();
  FcFini();
  if (st != CAIRO_STATUS_SUCCESS) {
    error = "cannot write " + png + ": " + cairo_status_to_string(st);
    return false;
  }
  return true;
}

} // namespace tessel::cli
