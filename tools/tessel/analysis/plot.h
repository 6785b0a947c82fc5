// A picture of rendered audio for a sound engineer, drawn with cairo as a PNG: per channel its
// first cycles at their true peak, and its spectrum in dBFS over frequency in Hz (log scale by
// default) with the harmonics as a line, the module's upper frequency limit and Nyquist marked,
// and the measured fundamental and alias level in the title; a channel whose pitch changes gets
// a spectrogram instead.
#pragma once

#include "analysis.h"

#include <optional>
#include <string>
#include <vector>

namespace tessel::cli {

// The most channels one picture holds.
constexpr int MAX_PLOT_CHANNELS = 64;

struct PlotChannel {
  std::string name;
  const std::vector<float>* samples = nullptr;
  const ChannelAnalysis* analysis = nullptr;
  std::optional<double> limitHz; // the module's upper frequency limit, when it has one
};

bool plot(const std::string& png, const std::string& title,
          const std::vector<PlotChannel>& channels, double rate, bool linear, std::string& error);

} // namespace tessel::cli
