/*
 * Draws a PNG with one row per channel: the start of its waveform on the left and, on the right,
 * its spectrum, or a spectrogram when the pitch changes. plot() lays out the rows and hands each
 * panel the channel's finished analysis; only the spectrogram goes back to the samples for spectra
 * of its own. Both right-hand panels place curves, ticks and markers through one FreqAxis, so that
 * equal frequencies line up. Within a panel the order of drawing counts, since later strokes cover
 * earlier ones: ground and grid, then data, then markers and border.
 */
#include "plot.h"

#include "analysis_report.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessel::cli {

namespace {

const double pi = 3.14159265358979323846;

// The level axis of spectrum and spectrogram, dBFS.
constexpr double DB_LO = -140, DB_HI = 10;

struct Box {
  double x, y, w, h;
};

// The format must take exactly one double; snprintf cuts the result at 47 characters.
std::string fmt(const char* f, double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// 500 gives "500" and 22050 gives "22.05k".
std::string hzLabel(double hz) { return hz >= 1000 ? fmt("%gk", hz / 1000) : fmt("%g", hz); }

// align: 0 left, 0.5 centred, 1 right.
void text(cairo_t* cr, double x, double y, const std::string& t, double size = 10,
          double align = 0) {
  // The font size is set before measuring, because the extents depend on it. The y given is the
  // baseline, and align shifts the text left by that share of its advance.
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, t.c_str(), &e);
  cairo_move_to(cr, x - align * e.x_advance, y);
  cairo_show_text(cr, t.c_str());
}

void colour(cairo_t* cr, double r, double g, double b) { cairo_set_source_rgb(cr, r, g, b); }

// Text on a pale ground, readable over a curve or a spectrogram.
void label(cairo_t* cr, double x, double y, const std::string& t, double size, double align,
           double r, double g, double b) {
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, t.c_str(), &e);
  double left = x - align * e.x_advance;
  cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
  cairo_rectangle(cr, left - 2, y - size, e.x_advance + 4, size + 3);
  cairo_fill(cr);
  colour(cr, r, g, b);
  cairo_move_to(cr, left, y);
  cairo_show_text(cr, t.c_str());
}

void frame(cairo_t* cr, const Box& b) {
  colour(cr, 1, 1, 1);
  cairo_rectangle(cr, b.x, b.y, b.w, b.h);
  cairo_fill(cr);
}

void border(cairo_t* cr, const Box& b) {
  colour(cr, 0.3, 0.3, 0.3);
  cairo_set_line_width(cr, 1);
  // The half pixel puts the one-pixel line on pixel centres; on whole coordinates it would be
  // smeared over two pixels. It also keeps the line inside the box.
  cairo_rectangle(cr, b.x + 0.5, b.y + 0.5, b.w - 1, b.h - 1);
  cairo_stroke(cr);
}

void line(cairo_t* cr, double x0, double y0, double x1, double y1) {
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_stroke(cr);
}

void gridLine(cairo_t* cr, double x0, double y0, double x1, double y1, double grey = 0.88) {
  colour(cr, grey, grey, grey);
  cairo_set_line_width(cr, 1);
  line(cr, x0, y0, x1, y1);
}

void marker(cairo_t* cr, double x0, double y0, double x1, double y1, double r, double g, double b) {
  const double dash[] = {5, 3};
  colour(cr, r, g, b);
  cairo_set_line_width(cr, 1.2);
  cairo_set_dash(cr, dash, 2, 0);
  line(cr, x0, y0, x1, y1);
  // The dash pattern stays in the shared context, so without this reset the curves and borders
  // drawn later would be dashed as well.
  cairo_set_dash(cr, nullptr, 0, 0);
}

// A step of 1, 2 or 5 times a power of ten that cuts `span` into about `parts` pieces.
double niceStep(double span, double parts) {
  // For a span of 24720 in 8 parts, raw is 3090 and p is 1000; 1000 and 2000 are too small, so the
  // step is 5000. The span must be above zero, as callers advance their loops by the result.
  double raw = span / parts, p = std::pow(10, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (m * p >= raw) return m * p;
  return 10 * p;
}

// Frequency from lo to hi Hz, log or linear, as a fraction 0 to 1 of the axis.
struct FreqAxis {
  // lo matters only to the log form, where it must be above zero; the linear axis starts at 0 Hz.
  double lo, hi;
  bool log;
  double frac(double hz) const {
    if (!log) return hz / hi;
    // Frequencies below lo land on the axis's start, which also keeps 0 Hz out of the logarithm.
    // Those above hi give more than 1 and are left to the caller's clipping. On an axis from 10 to
    // 26880 Hz, 1000 Hz falls at 2 / 3.43, about 0.58.
    return (std::log10(std::max(hz, lo)) - std::log10(lo)) / (std::log10(hi) - std::log10(lo));
  }
  double hzAt(double f) const { return log ? lo * std::pow(hi / lo, f) : f * hi; }
  // (Hz, labelled): 1, 2 and 5 of each decade labelled, the rest of it as lighter lines.
  std::vector<std::pair<double, bool>> ticks() const {
    std::vector<std::pair<double, bool>> t;
    if (!log) {
      double step = niceStep(hi, 8);
      for (double hz = step; hz < hi; hz += step)
        t.push_back({hz, true});
      return t;
    }
    // Starts at the decade holding lo, which may lie below it, hence the test against both ends.
    for (double d = std::pow(10, std::floor(std::log10(lo))); d < hi; d *= 10)
      for (int m = 1; m <= 9; ++m)
        if (m * d >= lo && m * d < hi) t.push_back({m * d, m == 1 || m == 2 || m == 5});
    return t;
  }
};

FreqAxis axisFor(const ChannelAnalysis& a, double rate, bool linear) {
  double nyquist = rate / 2;
  // A little room past Nyquist, so that its marker shows.
  if (linear) return {0, nyquist * 1.03, false};
  std::optional<Component> tone = a.fundamental ? a.fundamental : a.strongest;
  // The log axis starts at 10 Hz, or at 1 Hz for a steady tone below 20 Hz. A coarser bin width
  // raises the start, rounded down to a power of ten: bins of 150 Hz give 100. Capping it at a
  // tenth of Nyquist leaves at least a decade to draw.
  double lo = tone && tone->hz < 20 && !a.pitchChanges ? 1 : 10;
  lo = std::pow(10, std::floor(std::log10(std::max(lo, a.spectrum.binHz))));
  return {std::min(lo, nyquist / 10), nyquist * 1.12, true};
}

// The level at each step of the axis: the highest bin within it, or between two bins where the
// step is narrower than a bin, so that the curve is one line however dense the bins.
std::vector<double> levelsAlong(const Spectrum& s, const FreqAxis& axis, int steps) {
  // Steps beyond the last bin keep this value of -240, which spectrumPanel recognises as no data
  // and skips.
  std::vector<double> out(static_cast<std::size_t>(steps), DB_LO - 100);
  if (s.db.empty()) return out;
  double last = static_cast<double>(s.db.size() - 1);
  for (int i = 0; i < steps; ++i) {
    // The step's edges as fractional bin numbers. With 10 Hz bins, a step from 32 to 58 Hz spans
    // 3.2 to 5.8 and takes the higher of bins 4 and 5. One from 32 to 36 Hz holds no bin, so its
    // middle, 3.4, is read as 0.6 of bin 3 plus 0.4 of bin 4.
    double k0 = axis.hzAt(static_cast<double>(i) / steps) / s.binHz;
    double k1 = axis.hzAt(static_cast<double>(i + 1) / steps) / s.binHz;
    if (k0 > last) break;
    // Together with the break above this keeps each index within the spectrum.
    k1 = std::min(k1, last);
    double best = -1e9;
    for (auto k = static_cast<std::size_t>(std::ceil(k0)); static_cast<double>(k) <= k1; ++k)
      best = std::max(best, static_cast<double>(s.db[k]));
    if (best < -1e8) {
      double k = std::min((k0 + k1) / 2, last);
      auto j = static_cast<std::size_t>(k);
      double t = k - static_cast<double>(j);
      best = j + 1 < s.db.size() ? (1 - t) * s.db[j] + t * s.db[j + 1] : s.db[j];
    }
    out[static_cast<std::size_t>(i)] = best;
  }
  return out;
}

void levelAxis(cairo_t* cr, const Box& b) {
  // The scale covers 150 dB from top to bottom, so 0 dBFS lies a fifteenth of the height below the
  // top edge and -140 on the bottom edge.
  auto py = [&](double db) { return b.y + b.h * (DB_HI - db) / (DB_HI - DB_LO); };
  for (double db = 0; db >= DB_LO; db -= 20) {
    gridLine(cr, b.x, py(db), b.x + b.w, py(db));
    colour(cr, 0, 0, 0);
    text(cr, b.x - 4, py(db) + 4, fmt("%g", db), 10, 1);
  }
  text(cr, b.x - 4, b.y - 5, "dBFS", 10, 1);
}

void frequencyTicks(cairo_t* cr, const Box& b, const FreqAxis& axis, bool vertical) {
  for (const auto& [hz, labelled] : axis.ticks()) {
    double f = axis.frac(hz);
    // The vertical form serves the spectrogram, whose picture is already painted; it gets labels
    // but no grid lines, which would cover the colours.
    if (vertical) {
      double y = b.y + b.h * (1 - f);
      if (labelled) {
        colour(cr, 0, 0, 0);
        text(cr, b.x - 4, y + 4, hzLabel(hz), 10, 1);
      }
      continue;
    }
    double x = b.x + b.w * f;
    gridLine(cr, x, b.y, x, b.y + b.h, labelled ? 0.85 : 0.94);
    if (labelled) {
      colour(cr, 0, 0, 0);
      text(cr, x, b.y + b.h + 13, hzLabel(hz), 10, 0.5);
    }
  }
  colour(cr, 0, 0, 0);
  if (vertical)
    text(cr, b.x - 4, b.y - 5, "Hz", 10, 1);
  else
    text(cr, b.x + b.w, b.y + b.h + 26, "frequency, Hz", 10, 1);
}

void waveform(cairo_t* cr, const Box& b, const std::vector<float>& x, const ChannelAnalysis& a,
              double rate) {
  // The pitch that sets the stretch shown: the fundamental, else the first frame with a pitch,
  // else the strongest component.
  std::optional<double> hz;
  if (a.fundamental) hz = a.fundamental->hz;
  for (const auto& p : a.pitch)
    if (!hz && p.hz) hz = p.hz;
  if (!hz && a.strongest) hz = a.strongest->hz;
  std::size_t n = x.size();
  // Four cycles and one closing sample: 440 Hz at 48000 Hz gives 437 + 1 = 438 samples. Without a
  // pitch, or below 1 Hz, it is 10 ms. The next line holds this between 32 and 8192 samples, and
  // within the channel's length.
  std::size_t shown = hz && *hz >= 1 ? static_cast<std::size_t>(std::ceil(4 * rate / *hz)) + 1
                                     : static_cast<std::size_t>(rate / 100);
  shown = std::min(std::max<std::size_t>(shown, 32), std::min<std::size_t>(n, 8192));
  // The scales divide by shown - 1, so a single sample cannot be drawn and the panel stays empty.
  if (shown < 2) return;
  // The axis ends at the channel's true peak.
  double top = a.peak > 0 && std::isfinite(a.peak) ? a.peak : 1;
  const double pad = 6;
  frame(cr, b);
  auto px = [&](double i) { return b.x + b.w * i / static_cast<double>(shown - 1); };
  // The peak touches the padding, not the border; zero lies at mid-height and -top mirrors top.
  auto py = [&](double v) { return b.y + pad + (b.h / 2 - pad) * (1 - v / top); };
  for (double v : {top, top / 2, 0.0, -top / 2, -top}) {
    gridLine(cr, b.x, py(v), b.x + b.w, py(v), v == 0 ? 0.75 : 0.88);
    colour(cr, 0, 0, 0);
    text(cr, b.x - 4, py(v) + 4, v == 0 ? std::string("0") : fmt("%+.3g", v), 10, 1);
  }
  text(cr, b.x - 4, b.y - 5, "FS", 10, 1);
  double ms = 1000.0 * static_cast<double>(shown - 1) / rate, step = niceStep(ms, 6);
  // The small excess keeps a tick at the very end from being lost to rounding in the repeated
  // sums.
  for (double t = 0; t <= ms * 1.0001; t += step) {
    double xx = b.x + b.w * t / ms;
    gridLine(cr, xx, b.y, xx, b.y + b.h, 0.92);
    colour(cr, 0, 0, 0);
    text(cr, xx, b.y + b.h + 13, fmt("%g", t), 10, 0.5);
  }
  text(cr, b.x + b.w, b.y + b.h + 26, "time, ms", 10, 1);
  colour(cr, 0.1, 0.3, 0.7);
  cairo_set_line_width(cr, 1.3);
  for (std::size_t i = 0; i < shown; ++i) {
    double v = std::isfinite(x[i]) ? x[i] : 0.0;
    if (i == 0)
      cairo_move_to(cr, px(0), py(v));
    else
      cairo_line_to(cr, px(static_cast<double>(i)), py(v));
  }
  cairo_stroke(cr);
  border(cr, b);
  colour(cr, 0, 0, 0);
  std::string what = "first " + fmt("%.3g ms", ms);
  // The cycle count is left out when less than one cycle fits. The 438 samples of the 440 Hz
  // example read "4.01 cycles".
  if (hz && static_cast<double>(shown - 1) * *hz / rate >= 1)
    what += " (" + fmt("%.3g cycles)", static_cast<double>(shown - 1) * *hz / rate);
  text(cr, b.x + b.w / 2, b.y - 6,
       what + ", true peak " + fmt("%.3g", a.peak) + " = " + fmt("%.1f dBFS", dbOf(a.peak)), 11,
       0.5);
}

// The module's limit and Nyquist across a frequency axis; `vertical` when frequency runs up.
void frequencyMarkers(cairo_t* cr, const Box& b, const FreqAxis& axis, double rate,
                      std::optional<double> limit, bool vertical) {
  struct M {
    double hz;
    std::string label;
    double r, g, bl;
  };
  std::vector<M> marks;
  if (limit) marks.push_back({*limit, "limit " + hzLabel(*limit) + " Hz", 0.9, 0.45, 0.0});
  marks.push_back({rate / 2, "Nyquist " + hzLabel(rate / 2) + " Hz", 0.35, 0.35, 0.35});
  // The index staggers the labels, by 100 pixels sideways or 13 down, so that a limit close to
  // Nyquist does not have its text overprinted.
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const M& m = marks[i];
    double f = axis.frac(m.hz);
    if (vertical) {
      double y = b.y + b.h * (1 - f);
      marker(cr, b.x, y, b.x + b.w, y, m.r, m.g, m.bl);
      label(cr, b.x + 4 + 100 * static_cast<double>(i), y + 12, m.label, 9, 0, m.r, m.g, m.bl);
    } else {
      double x = b.x + b.w * f;
      marker(cr, x, b.y, x, b.y + b.h, m.r, m.g, m.bl);
      label(cr, x - 3, b.y + 12 + 13 * static_cast<double>(i), m.label, 9, 1, m.r, m.g, m.bl);
    }
  }
}

void spectrumPanel(cairo_t* cr, const Box& b, const ChannelAnalysis& a, double rate,
                   std::optional<double> limit, bool linear) {
  FreqAxis axis = axisFor(a, rate, linear);
  frame(cr, b);
  frequencyTicks(cr, b, axis, false);
  levelAxis(cr, b);
  auto px = [&](double hz) { return b.x + b.w * axis.frac(hz); };
  auto py = [&](double db) {
    return b.y + b.h * (DB_HI - std::min(std::max(db, DB_LO), DB_HI)) / (DB_HI - DB_LO);
  };
  // Clipping holds harmonics and markers beyond the axis inside the panel. It is lifted before the
  // border and the heading, which lies outside the box.
  cairo_save(cr);
  cairo_rectangle(cr, b.x, b.y, b.w, b.h);
  cairo_clip(cr);
  // One step per pixel column, so the levels index directly by x.
  int steps = static_cast<int>(b.w);
  std::vector<double> levels = levelsAlong(a.spectrum, axis, steps);
  colour(cr, 0.85, 0.55, 0.5);
  cairo_set_line_width(cr, 1);
  bool drawing = false;
  for (int i = 0; i < steps; ++i) {
    double v = levels[static_cast<std::size_t>(i)];
    if (v < DB_LO - 50) continue;
    if (!drawing)
      cairo_move_to(cr, b.x + i + 0.5, py(v));
    else
      cairo_line_to(cr, b.x + i + 0.5, py(v));
    drawing = true;
  }
  cairo_stroke(cr);
  // The harmonics, peak to peak.
  colour(cr, 0.7, 0.1, 0.05);
  cairo_set_line_width(cr, 1.6);
  double lastX = -1e9;
  for (std::size_t k = 0; k < a.harmonics.size(); ++k) {
    double x = px(a.harmonics[k].hz), y = py(a.harmonics[k].db);
    if (k == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_stroke(cr);
  for (const auto& h : a.harmonics) {
    double x = px(h.hz);
    // High harmonics crowd together on a log axis, so a dot closer than 6 pixels to the last one
    // drawn is dropped. The joining line above still passes through each harmonic.
    if (x - lastX < 6) continue;
    lastX = x;
    cairo_new_path(cr);
    cairo_arc(cr, x, py(h.db), 2, 0, 2 * pi);
    cairo_fill(cr);
  }
  frequencyMarkers(cr, b, axis, rate, limit, false);
  if (a.alias && a.fundamental) {
    // The alias level is relative to the fundamental, so the two are added to place it: -60 dB
    // under a fundamental at -6 dBFS is drawn at -66. The text keeps the relative figure.
    double x = px(a.alias->hz), y = py(a.alias->db + a.fundamental->db);
    colour(cr, 0.1, 0.5, 0.1);
    cairo_set_line_width(cr, 1.5);
    cairo_new_path(cr);
    cairo_arc(cr, x, y, 4, 0, 2 * pi);
    cairo_stroke(cr);
    // Near the right edge the text goes to the left of the ring, or the clip would cut it off.
    bool left = x > b.x + b.w - 90;
    text(cr, left ? x - 7 : x + 7, y + 4, "alias " + fmt("%.1f dB", a.alias->db), 9, left ? 1 : 0);
  }
  cairo_restore(cr);
  border(cr, b);
  colour(cr, 0, 0, 0);
  if (a.silent) text(cr, b.x + b.w / 2, b.y + b.h / 2, "silent: every sample is 0", 12, 0.5);
  text(cr, b.x + b.w / 2, b.y - 6,
       std::string(a.harmonics.empty() ? "spectrum" : "harmonics (joined) over the spectrum") +
           ", dB to a full-scale sine, " + (linear ? "linear" : "log") + " frequency",
       11, 0.5);
}

// Black through purple, red and orange to pale yellow, from DB_LO to 0 dBFS.
void heat(double db, unsigned char* px) {
  static const double stops[][3] = {
      {0, 0, 0}, {0.3, 0.05, 0.45}, {0.8, 0.15, 0.25}, {1, 0.6, 0.05}, {1, 1, 0.75}};
  // Maps -140 to 0 dBFS onto 0 to 4, one unit between neighbouring colours: -70 gives 2, the red
  // stop. Louder levels stay at pale yellow. The cap of 3 on i keeps i + 1 inside the table when t
  // is exactly 4.
  double t = std::min(std::max((db - DB_LO) / -DB_LO, 0.0), 1.0) * 4;
  int i = std::min(static_cast<int>(t), 3);
  double f = t - i;
  for (int c = 0; c < 3; ++c) // cairo's RGB24: blue, green, red, unused
    px[2 - c] =
        static_cast<unsigned char>(255 * ((1 - f) * stops[i][c] + f * stops[i + 1][c]) + 0.5);
}

void spectrogramPanel(cairo_t* cr, const Box& b, const std::vector<float>& x,
                      const ChannelAnalysis& a, double rate, std::optional<double> limit,
                      bool linear) {
  FreqAxis axis = axisFor(a, rate, linear);
  int w = static_cast<int>(b.w), h = static_cast<int>(b.h);
  std::vector<std::vector<double>> columns;
  for (std::size_t j = 0; j < a.pitch.size(); ++j) {
    // Frame j starts at j * hop, as in the pitch list. x must be the samples the analysis was made
    // from, since the frame is read without a length check here.
    Spectrum s = spectrum(x.data() + j * a.hop, a.frameSize, rate);
    columns.push_back(levelsAlong(s, axis, h));
  }
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  unsigned char* data = cairo_image_surface_get_data(image);
  int stride = cairo_image_surface_get_stride(image);
  double seconds = static_cast<double>(x.size()) / rate;
  for (int i = 0; i < w && !columns.empty(); ++i) {
    // Takes the frame whose centre is nearest to the pixel's time. With a hop of 1024 and frames
    // of 4096, sample 10240 gives (10240 - 2048) / 1024 = 8, and frame 8 is centred there. Pixels
    // before the first centre or after the last reuse the end frames.
    double t = (i + 0.5) / w * seconds * rate - a.frameSize / 2.0;
    long j = std::lround(t / static_cast<double>(a.hop));
    j = std::min<long>(std::max<long>(j, 0), static_cast<long>(columns.size()) - 1);
    // Image rows run downwards and levels upwards in frequency, hence the reversed index.
    for (int r = 0; r < h; ++r)
      heat(columns[static_cast<std::size_t>(j)][static_cast<std::size_t>(h - 1 - r)],
           data + r * stride + i * 4);
  }
  // cairo must be told that the pixels were written directly, or it may paint from stale contents.
  cairo_surface_mark_dirty(image);
  cairo_set_source_surface(cr, image, b.x, b.y);
  cairo_paint(cr);
  cairo_surface_destroy(image);
  frequencyTicks(cr, b, axis, true);
  double step = niceStep(seconds, 6);
  for (double t = 0; t <= seconds * 1.0001; t += step) {
    colour(cr, 0, 0, 0);
    text(cr, b.x + b.w * t / seconds, b.y + b.h + 13, fmt("%g", t), 10, 0.5);
  }
  text(cr, b.x + b.w, b.y + b.h + 26, "time, s", 10, 1);
  cairo_save(cr);
  cairo_rectangle(cr, b.x, b.y, b.w, b.h);
  cairo_clip(cr);
  frequencyMarkers(cr, b, axis, rate, limit, true);
  // The strongest component frame by frame, which the analysis reads the pitch from.
  colour(cr, 0.3, 0.9, 1);
  cairo_set_line_width(cr, 1.2);
  bool drawing = false;
  for (const auto& p : a.pitch) {
    // A frame without a pitch lifts the pen, so the trace has a gap there instead of a false line
    // across it.
    if (!p.hz) {
      drawing = false;
      continue;
    }
    double xx = b.x + b.w * p.seconds / seconds, yy = b.y + b.h * (1 - axis.frac(*p.hz));
    if (drawing)
      cairo_line_to(cr, xx, yy);
    else
      cairo_move_to(cr, xx, yy);
    drawing = true;
  }
  cairo_stroke(cr);
  cairo_restore(cr);
  border(cr, b);
  // The colour scale.
  Box bar{b.x + b.w + 8, b.y, 10, b.h};
  for (int r = 0; r < h; ++r) {
    unsigned char px[4];
    // The bar spans the level axis, 10 to -140, sampled at each row's centre. heat writes blue
    // first, so the bytes are read back in reverse for cairo's red, green, blue.
    heat(DB_LO + (DB_HI - DB_LO) * (1 - (r + 0.5) / h), px);
    colour(cr, px[2] / 255.0, px[1] / 255.0, px[0] / 255.0);
    cairo_rectangle(cr, bar.x, bar.y + r, bar.w, 1);
    cairo_fill(cr);
  }
  colour(cr, 0, 0, 0);
  for (double db : {0.0, -70.0, -140.0})
    text(cr, bar.x + bar.w + 3, b.y + b.h * (DB_HI - db) / (DB_HI - DB_LO) + 4, fmt("%g", db), 9);
  text(cr, bar.x, b.y - 5, "dBFS", 9);
  text(cr, b.x + b.w / 2, b.y - 6,
       "spectrogram: the pitch changes, " + pitchRange(a) + " (strongest component traced)", 11,
       0.5);
}

} // namespace

bool plot(const std::string& png, const std::string& title,
          const std::vector<PlotChannel>& channels, double rate, bool linear, std::string& error) {
  const int width = 1200, row = 290, head = 36;
  // Two channels make 36 + 2 * 290 = 616 pixels.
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
    if (!a.silent) summary += ", peak " + fmt("%.1f dBFS", dbOf(a.peak));
    text(cr, 16, y + 20, ch.name + "    " + summary, 13);
    // Each panel is 290 - 96 = 194 pixels high: 50 above it hold the summary and heading, 46 below
    // the axis labels. The spectrogram is 40 narrower than the spectrum to leave room for its
    // colour scale.
    waveform(cr, {70, y + 50, 470, row - 96.0}, *ch.samples, a, rate);
    if (a.pitchChanges && a.frameSize > 0)
      spectrogramPanel(cr, {640, y + 50, 490, row - 96.0}, *ch.samples, a, rate, ch.limitHz,
                       linear);
    else
      spectrumPanel(cr, {640, y + 50, 530, row - 96.0}, a, rate, ch.limitHz, linear);
  }
  cairo_destroy(cr);
  // A surface that could not be created carries its error to this call, so the one status covers
  // both creating and writing.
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
