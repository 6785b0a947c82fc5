#include "plot.h"

#include <cairo.h>
#include <fftw3.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessel::cli {

namespace {

const double pi = 3.14159265358979323846;

struct Spectrum {
  std::vector<double> db; // bins 0 to N/2
  double binHz = 0;
  double peakHz = 0; // the strongest bin above the lowest few
};

// Magnitudes in dB relative to a full-scale sine (amplitude 1), Blackman-Harris window.
Spectrum spectrum(const std::vector<float>& x, double rate) {
  std::size_t n = 256;
  while (n * 2 <= x.size() && n < 65536)
    n *= 2;
  Spectrum s;
  if (x.size() < n) return s;
  std::size_t start = x.size() - n;
  float* in = fftwf_alloc_real(n);
  fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double t = 2 * pi * static_cast<double>(i) / static_cast<double>(n - 1);
    double w =
        0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    sum += w;
    float v = x[start + i];
    in[i] = static_cast<float>(std::isfinite(v) ? v * w : 0.0);
  }
  fftwf_execute(plan);
  s.binHz = rate / static_cast<double>(n);
  double best = -1;
  for (std::size_t k = 0; k <= n / 2; ++k) {
    double mag = std::hypot(out[k][0], out[k][1]) * 2 / sum;
    s.db.push_back(20 * std::log10(std::max(mag, 1e-12)));
    if (k >= 4 && mag > best && mag > 1e-6) {
      best = mag;
      s.peakHz = static_cast<double>(k) * s.binHz;
    }
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
  return s;
}

void text(cairo_t* cr, double x, double y, const std::string& t, double size = 11,
          bool right = false) {
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, t.c_str(), &e);
  cairo_move_to(cr, right ? x - e.x_advance : x, y);
  cairo_show_text(cr, t.c_str());
}

std::string fmt(const char* f, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

struct Box {
  double x, y, w, h;
};

void frame(cairo_t* cr, const Box& b) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, b.x, b.y, b.w, b.h);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

void gridLine(cairo_t* cr, double x0, double y0, double x1, double y1) {
  cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_stroke(cr);
}

void waveform(cairo_t* cr, const Box& b, const std::vector<float>& x, double rate, double peakHz) {
  std::size_t n = x.size();
  std::size_t shown = peakHz > 0 ? static_cast<std::size_t>(std::ceil(4 * rate / peakHz)) + 1
                                 : static_cast<std::size_t>(rate / 100);
  shown = std::min(std::max<std::size_t>(shown, 32), std::min<std::size_t>(n, 8192));
  double top = 1e-3;
  for (std::size_t i = 0; i < shown; ++i)
    if (std::isfinite(x[i])) top = std::max(top, static_cast<double>(std::fabs(x[i])));
  top *= 1.1;
  frame(cr, b);
  auto px = [&](double i) { return b.x + b.w * i / static_cast<double>(shown - 1); };
  auto py = [&](double v) { return b.y + b.h / 2 - (b.h / 2) * v / top; };
  gridLine(cr, b.x, py(0), b.x + b.w, py(0));
  cairo_set_source_rgb(cr, 0.1, 0.3, 0.7);
  cairo_set_line_width(cr, 1.3);
  for (std::size_t i = 0; i < shown; ++i) {
    double v = std::isfinite(x[i]) ? x[i] : 0.0;
    if (i == 0)
      cairo_move_to(cr, px(0), py(v));
    else
      cairo_line_to(cr, px(static_cast<double>(i)), py(v));
  }
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  text(cr, b.x - 4, b.y + 10, fmt("%.3g", top), 10, true);
  text(cr, b.x - 4, b.y + b.h, fmt("%.3g", -top), 10, true);
  text(cr, b.x, b.y + b.h + 14, "0", 10);
  text(cr, b.x + b.w, b.y + b.h + 14,
       fmt("%.2f ms", 1000.0 * static_cast<double>(shown - 1) / rate), 10, true);
  text(cr, b.x + b.w / 2 - 60, b.y - 6,
       peakHz > 0 ? "first cycles (" + fmt("%.1f", peakHz) + " Hz)" : std::string("first 10 ms"),
       11);
}

void spectrumPlot(cairo_t* cr, const Box& b, const Spectrum& s, double rate) {
  frame(cr, b);
  const double lo = -140, hi = 10;
  double nyquist = rate / 2;
  auto px = [&](double hz) { return b.x + b.w * hz / nyquist; };
  auto py = [&](double db) {
    return b.y + b.h * (hi - std::min(std::max(db, lo), hi)) / (hi - lo);
  };
  double step = nyquist > 40000 ? 10000 : nyquist > 10000 ? 5000 : 1000;
  cairo_set_line_width(cr, 1);
  for (double hz = step; hz < nyquist; hz += step) {
    gridLine(cr, px(hz), b.y, px(hz), b.y + b.h);
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(cr, px(hz) - 10, b.y + b.h + 14, fmt("%gk", hz / 1000), 10);
  }
  for (double db = 0; db > lo; db -= 20) {
    gridLine(cr, b.x, py(db), b.x + b.w, py(db));
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(cr, b.x - 4, py(db) + 4, fmt("%g", db), 10, true);
  }
  cairo_set_source_rgb(cr, 0.75, 0.2, 0.1);
  cairo_set_line_width(cr, 1);
  for (std::size_t k = 0; k < s.db.size(); ++k) {
    double x = px(static_cast<double>(k) * s.binHz), y = py(s.db[k]);
    if (k == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  text(cr, b.x + b.w / 2 - 80, b.y - 6,
       "spectrum, dB to a full-scale sine, to " + fmt("%g", nyquist / 1000) + " kHz", 11);
}

} // namespace

bool plot(const std::string& png, const std::string& title, const std::vector<std::string>& names,
          const std::vector<float>& frames, int channels, double rate, std::string& error) {
  const int width = 1200, row = 260, head = 36;
  int height = head + row * channels;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.96, 0.96, 0.94);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_source_rgb(cr, 0, 0, 0);
  text(cr, 16, 24, title, 15);
  std::size_t n = frames.size() / static_cast<std::size_t>(channels);
  for (int c = 0; c < channels; ++c) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
      x[i] = frames[i * static_cast<std::size_t>(channels) + c];
    Spectrum s = spectrum(x, rate);
    double y = head + row * c;
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(cr, 16, y + 22, names[static_cast<std::size_t>(c)], 13);
    waveform(cr, {70, y + 44, 480, row - 80}, x, rate, s.peakHz);
    if (!s.db.empty()) spectrumPlot(cr, {660, y + 44, 520, row - 80}, s, rate);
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
