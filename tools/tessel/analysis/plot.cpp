/*
 * Draws the channels of a render into one PNG, a title above one row per channel. Each row has a
 * line of text from toneSummary and then panels chosen by the analysis: held steps alone, or the
 * waveform beside a spectrogram for a changing pitch or a spectrum otherwise. A channel measured
 * per segment gets one spectrum layer for each segment, labelled by legendOf.
 */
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

// The highest partial of the channel or of any of its segments.
std::optional<double> partialsTo(const ChannelAnalysis& a) {
  // The channel's own value is empty when it was measured per segment, so the segments are
  // searched as well.
  std::optional<double> hz = a.highestPartialHz;
  for (const auto& s : a.segments)
    if (s.highestPartialHz) hz = std::max(hz.value_or(0), *s.highestPartialHz);
  return hz;
}

// A segment in the spectrum's legend: its span and its tone, short.
std::string legendOf(const ChannelAnalysis& s) {
  std::string t = spanText(s) + ": ";
  if (s.fundamental) {
    t += "fundamental " + number(s.fundamental->hz, "%.3f Hz");
    if (s.alias) t += ", alias " + number(s.alias->db, "%.1f dB");
  } else if (!s.tones.empty()) {
    // Reads like "0 to 2 s: tones 220.0, 277.2 Hz"; the unit is added once, after the last tone.
    t += "tones";
    for (std::size_t i = 0; i < s.tones.size(); ++i)
      t += (i ? ", " : " ") + number(s.tones[i].lowest.hz, "%.1f");
    t += " Hz";
    if (s.alias) t += ", other " + number(s.alias->db, "%.1f dB");
  } else {
    t += toneSummary(s);
  }
  return t;
}

} // namespace

bool plot(const std::string& png, const std::string& title,
          const std::vector<PlotChannel>& channels, double rate, bool linear, std::string& error) {
  const int width = 1200, row = 290, head = 36;
  // Two channels give 36 + 2 x 290 = 616 pixels, the second row starting at 326.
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
    // A silent channel has no finite peak to show.
    if (!a.silent)
      summary += (a.segments.empty() ? ", peak " : "; peak ") + number(dbOf(a.peak), "%.1f dBFS");
    text(cr, 16, y + 20, ch.name + "    " + summary, 13);
    // No tone is measured for held steps, so their panel takes the full width in place of waveform
    // and spectrum.
    if (a.steps) {
      stepsPanel(cr, {70, y + 50, 1100, row - 96.0}, *ch.samples, a, rate);
      continue;
    }
    waveformPanel(cr, {70, y + 50, 470, row - 96.0}, *ch.samples, a, rate);
    // The spectrogram needs the pitch frames; with a frame size of 0 the spectrum is drawn
    // instead.
    if (a.pitchChanges && a.frameSize > 0) {
      spectrogramPanel(cr, {640, y + 50, 490, row - 96.0}, *ch.samples, a, rate, ch.limitHz,
                       linear);
      continue;
    }
    std::vector<Layer> layers;
    // Iterates by reference because each layer is given the segment's address, which must stay
    // valid until spectrumPanel has run.
    for (const auto& s : a.segments)
      layers.push_back({&s, legendOf(s)});
    if (layers.empty()) layers.push_back({&a, ""});
    spectrumPanel(cr, {640, y + 50, 530, row - 96.0}, layers, rate, ch.limitHz, partialsTo(a),
                  linear);
  }
  cairo_destroy(cr);
  cairo_status_t st = cairo_surface_write_to_png(surface, png.c_str());
  // Context and surface must both be destroyed before the reset below, which cairo allows only
  // when none of its objects remain. FcFini follows it, once cairo has dropped its hold on
  // fontconfig's data.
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
