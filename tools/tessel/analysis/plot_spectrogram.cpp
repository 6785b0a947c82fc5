/*
 * Draws a channel of changing pitch as an image of level over time and frequency, with the pitch
 * traced on top. There is one spectrum for each entry of the analysis's pitch list, resampled to
 * one level per pixel row; pixel columns then pick the nearest frame. The order of drawing
 * matters: the image goes down first, then ticks, markers and trace, and the border and colour
 * scale once the clip is lifted.
 */
#include "analysis_report.h"
#include "plot_draw.h"

#include "core/names.h"

#include <algorithm>
#include <cmath>

namespace tessel::cli::draw {

namespace {

// Black through purple, red and orange to pale yellow, from DB_LO to 0 dBFS.
void heat(double db, unsigned char* px) {
  static const double stops[][3] = {
      {0, 0, 0}, {0.3, 0.05, 0.45}, {0.8, 0.15, 0.25}, {1, 0.6, 0.05}, {1, 1, 0.75}};
  // Position along the five stops, 0 to 4: -70 dB gives 2, the red in the middle; levels above 0
  // dB stay at the palest.
  double t = std::min(std::max((db - DB_LO) / -DB_LO, 0.0), 1.0) * 4;
  // At 0 dB t is 4; capped at 3, f becomes 1 and the last stop is reached without reading past the
  // table.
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
    // Frame j starts at sample j * hop, so the pitch list must not hold more frames than fit in x.
    Spectrum s = spectrum(x.data() + j * a.hop, a.frameSize, rate);
    columns.push_back(levelsAlong(s, axis, h));
  }
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  unsigned char* data = cairo_image_surface_get_data(image);
  int stride = cairo_image_surface_get_stride(image);
  double seconds = static_cast<double>(x.size()) / rate;
  for (int i = 0; i < w && !columns.empty(); ++i) {
    // A frame stands for its middle, hence half a frame off. With frames of 4096 and a hop of
    // 1024, a pixel at sample 5120 takes frame 3.
    double t = (i + 0.5) / w * seconds * rate - a.frameSize / 2.0;
    long j = std::lround(t / static_cast<double>(a.hop));
    j = std::min<long>(std::max<long>(j, 0), static_cast<long>(columns.size()) - 1);
    // Row 0 is the top of the image but level 0 is the lowest frequency, so the rows are flipped.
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
  // The slight excess lets a tick at the very end survive the rounding of repeated addition.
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
    // A frame without a pitch breaks the trace, so the line does not bridge the gap.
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
    // The bar runs to DB_HI while the colours end at 0 dB, so its top fifteenth is one colour.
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
