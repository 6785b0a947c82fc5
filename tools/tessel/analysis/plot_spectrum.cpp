#include "analysis_report.h"
#include "plot_draw.h"

#include "core/names.h"

#include <algorithm>
#include <cmath>

namespace tessel::cli::draw {

namespace {

FreqAxis axisFor(const ChannelAnalysis& a, double rate, bool linear) {
  double nyquist = rate / 2;
  // A little room past Nyquist, so that its marker shows.
  if (linear) return {0, nyquist * 1.03, false};
  std::optional<Component> tone = a.fundamental ? a.fundamental : a.strongest;
  double lo = tone && tone->hz < 20 && !a.pitchChanges ? 1 : 10;
  lo = std::pow(10, std::floor(std::log10(std::max(lo, a.spectrum.binHz))));
  return {std::min(lo, nyquist / 10), nyquist * 1.12, true};
}

// The level at each step of the axis: the highest bin within it, or between two bins where the
// step is narrower than a bin, so that the curve is one line however dense the bins.
std::vector<double> levelsAlong(const Spectrum& s, const FreqAxis& axis, int steps) {
  std::vector<double> out(static_cast<std::size_t>(steps), DB_LO - 100);
  if (s.db.empty()) return out;
  double last = static_cast<double>(s.db.size() - 1);
  for (int i = 0; i < steps; ++i) {
    double k0 = axis.hzAt(static_cast<double>(i) / steps) / s.binHz;
    double k1 = axis.hzAt(static_cast<double>(i + 1) / steps) / s.binHz;
    if (k0 > last) break;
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

void levelAxis(cairo_t* cr, const Box& b, double floor) {
  auto py = [&](double db) { return b.y + b.h * (DB_HI - db) / (DB_HI - floor); };
  for (double db = 0; db >= floor; db -= 20) {
    gridLine(cr, b.x, py(db), b.x + b.w, py(db));
    colour(cr, 0, 0, 0);
    text(cr, b.x - 4, py(db) + 4, number(db, "%g"), 10, 1);
  }
  text(cr, b.x - 4, b.y - 5, "dBFS", 10, 1);
}

void frequencyTicks(cairo_t* cr, const Box& b, const FreqAxis& axis, bool vertical) {
  for (const auto& [hz, labelled] : axis.ticks()) {
    double f = axis.frac(hz);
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

void frequencyMarkers(cairo_t* cr, const Box& b, const FreqAxis& axis, double rate,
                      std::optional<double> limit, std::optional<double> partialsTo,
                      bool vertical) {
  struct M {
    double hz;
    std::string label;
    double r, g, bl;
  };
  std::vector<M> marks;
  auto named = [](double hz) {
    return hz >= 1000 ? number(hz / 1000, "%.3g kHz") : number(hz, "%.3g Hz");
  };
  if (limit) marks.push_back({*limit, limitLabel(*limit, partialsTo), 0.9, 0.45, 0.0});
  marks.push_back({rate / 2, "Nyquist " + named(rate / 2), 0.35, 0.35, 0.35});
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
      // Low down, where a spectrum seldom is.
      label(cr, x - 3, b.y + b.h - 6 - 13 * static_cast<double>(marks.size() - 1 - i), m.label, 9,
            1, m.r, m.g, m.bl);
    }
  }
}

} // namespace

void spectrumPanel(cairo_t* cr, const Box& b, const ChannelAnalysis& a, double rate,
                   std::optional<double> limit, bool linear) {
  FreqAxis axis = axisFor(a, rate, linear);
  frame(cr, b);
  frequencyTicks(cr, b, axis, false);
  double floor = levelFloor(a);
  levelAxis(cr, b, floor);
  auto px = [&](double hz) { return b.x + b.w * axis.frac(hz); };
  auto py = [&](double db) {
    return b.y + b.h * (DB_HI - std::min(std::max(db, floor), DB_HI)) / (DB_HI - floor);
  };
  cairo_save(cr);
  cairo_rectangle(cr, b.x, b.y, b.w, b.h);
  cairo_clip(cr);
  int steps = static_cast<int>(b.w);
  std::vector<double> levels = levelsAlong(a.spectrum, axis, steps);
  colour(cr, 0.85, 0.55, 0.5);
  cairo_set_line_width(cr, 1);
  bool drawing = false;
  for (int i = 0; i < steps; ++i) {
    double v = levels[static_cast<std::size_t>(i)];
    if (v < floor - 50) continue;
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
  std::vector<Point> line;
  for (std::size_t k = 0; k < a.harmonics.size(); ++k) {
    line.push_back({px(a.harmonics[k].hz), py(a.harmonics[k].db)});
    (k ? cairo_line_to : cairo_move_to)(cr, line.back().x, line.back().y);
  }
  cairo_stroke(cr);
  for (const auto& h : a.harmonics) {
    double x = px(h.hz);
    if (x - lastX < 6) continue;
    lastX = x;
    cairo_new_path(cr);
    cairo_arc(cr, x, py(h.db), 2, 0, 2 * pi);
    cairo_fill(cr);
  }
  frequencyMarkers(cr, b, axis, rate, limit, a.highestPartialHz, false);
  if (a.alias && a.fundamental) {
    double x = px(a.alias->hz), y = py(a.alias->db + a.fundamental->db);
    colour(cr, 0.1, 0.5, 0.1);
    cairo_set_line_width(cr, 1.5);
    cairo_new_path(cr);
    cairo_arc(cr, x, y, 4, 0, 2 * pi);
    cairo_stroke(cr);
    std::string t = "alias " + number(a.alias->db, "%.1f dB");
    cairo_set_font_size(cr, 9);
    cairo_text_extents_t e;
    cairo_text_extents(cr, t.c_str(), &e);
    Point at = aliasLabelAt(b, {x, y}, e.x_advance, 9, line);
    text(cr, at.x, at.y, t, 9);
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

namespace {

// Black through purple, red and orange to pale yellow, from DB_LO to 0 dBFS.
void heat(double db, unsigned char* px) {
  static const double stops[][3] = {
      {0, 0, 0}, {0.3, 0.05, 0.45}, {0.8, 0.15, 0.25}, {1, 0.6, 0.05}, {1, 1, 0.75}};
  double t = std::min(std::max((db - DB_LO) / -DB_LO, 0.0), 1.0) * 4;
  int i = std::min(static_cast<int>(t), 3);
  double f = t - i;
  for (int c = 0; c < 3; ++c) // cairo's RGB24: blue, green, red, unused
    px[2 - c] =
        static_cast<unsigned char>(255 * ((1 - f) * stops[i][c] + f * stops[i + 1][c]) + 0.5);
}

} // namespace

void spectrogramPanel(cairo_t* cr, const Box& b, const std::vector<float>& x,
                      const ChannelAnalysis& a, double rate, std::optional<double> limit,
                      bool linear) {
  FreqAxis axis = axisFor(a, rate, linear);
  int w = static_cast<int>(b.w), h = static_cast<int>(b.h);
  std::vector<std::vector<double>> columns;
  for (std::size_t j = 0; j < a.pitch.size(); ++j) {
    Spectrum s = spectrum(x.data() + j * a.hop, a.frameSize, rate);
    columns.push_back(levelsAlong(s, axis, h));
  }
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  unsigned char* data = cairo_image_surface_get_data(image);
  int stride = cairo_image_surface_get_stride(image);
  double seconds = static_cast<double>(x.size()) / rate;
  for (int i = 0; i < w && !columns.empty(); ++i) {
    double t = (i + 0.5) / w * seconds * rate - a.frameSize / 2.0;
    long j = std::lround(t / static_cast<double>(a.hop));
    j = std::min<long>(std::max<long>(j, 0), static_cast<long>(columns.size()) - 1);
    for (int r = 0; r < h; ++r)
      heat(columns[static_cast<std::size_t>(j)][static_cast<std::size_t>(h - 1 - r)],
           data + r * stride + i * 4);
  }
  cairo_surface_mark_dirty(image);
  cairo_set_source_surface(cr, image, b.x, b.y);
  cairo_paint(cr);
  cairo_surface_destroy(image);
  frequencyTicks(cr, b, axis, true);
  double step = niceStep(seconds, 6);
  for (double t = 0; t <= seconds * 1.0001; t += step) {
    colour(cr, 0, 0, 0);
    text(cr, b.x + b.w * t / seconds, b.y + b.h + 13, number(t, "%g"), 10, 0.5);
  }
  text(cr, b.x + b.w, b.y + b.h + 26, "time, s", 10, 1);
  cairo_save(cr);
  cairo_rectangle(cr, b.x, b.y, b.w, b.h);
  cairo_clip(cr);
  frequencyMarkers(cr, b, axis, rate, limit, a.highestPartialHz, true);
  // The strongest component frame by frame, which the analysis reads the pitch from.
  colour(cr, 0.3, 0.9, 1);
  cairo_set_line_width(cr, 1.2);
  bool drawing = false;
  for (const auto& p : a.pitch) {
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
    heat(DB_LO + (DB_HI - DB_LO) * (1 - (r + 0.5) / h), px);
    colour(cr, px[2] / 255.0, px[1] / 255.0, px[0] / 255.0);
    cairo_rectangle(cr, bar.x, bar.y + r, bar.w, 1);
    cairo_fill(cr);
  }
  colour(cr, 0, 0, 0);
  for (double db : {0.0, -70.0, -140.0})
    text(cr, bar.x + bar.w + 3, b.y + b.h * (DB_HI - db) / (DB_HI - DB_LO) + 4, number(db, "%g"),
         9);
  text(cr, bar.x, b.y - 5, "dBFS", 9);
  text(cr, b.x + b.w / 2, b.y - 6,
       "spectrogram: the pitch changes, " + pitchRange(a) + " (strongest component traced)", 11,
       0.5);
}

} // namespace tessel::cli::draw
