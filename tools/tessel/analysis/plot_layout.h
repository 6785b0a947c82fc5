// The plot's decisions that are not drawing: what part of a channel its waveform shows and the
// curve drawn through it, what the frequency markers say, where a label goes. Plain numbers in
// panel coordinates, so that they can be checked without a picture.
#pragma once

#include "analysis.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tessel::cli::draw {

// The level axis of spectrum and spectrogram, dBFS: from the floor to DB_HI.
constexpr double DB_LO = -140, DB_HI = 10;

struct Box {
  double x, y, w, h;
};

struct Point {
  double x, y;
};

// The span of a channel the waveform panel shows: its first cycles.
struct WaveView {
  std::size_t first = 0; // the first sample shown
  double span = 0;       // samples from the first to the right edge
  std::optional<double> cycles;
  std::string title; // "first 0.333 ms (4 cycles)"
};

// The first four cycles from sample `first` of a channel of `size` samples.
WaveView waveView(const ChannelAnalysis& a, std::size_t size, double rate, std::size_t first = 0);

// The curve drawn over the view, as (samples from the view's first, value), `pixels` wide.
std::vector<Point> waveformCurve(const std::vector<float>& x, const WaveView& v, double pixels);

// The text at the module's upper frequency limit, given the highest partial of the channel.
std::string limitLabel(double limitHz, std::optional<double> highestPartialHz);

// The spectrum's floor for a channel, dBFS: DB_LO, or lower where what is circled lies lower.
double levelFloor(const ChannelAnalysis& a);

// Where a label `width` by `height` goes beside a point (the circled alias) in the panel: its
// left edge and baseline.
Point aliasLabelAt(const Box& panel, const Point& at, double width, double height,
                   const std::vector<Point>& harmonicLine);
// The same, clear of several lines (the harmonics of several tones or segments, labels placed).
Point aliasLabelAt(const Box& panel, const Point& at, double width, double height,
                   const std::vector<std::vector<Point>>& lines);

} // namespace tessel::cli::draw
