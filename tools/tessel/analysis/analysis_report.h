// The analysis of a channel as text and as JSON, the same for render, patch and analyze.
#pragma once

#include "analysis.h"

#include <nlohmann/json.hpp>

#include <string>

namespace tessel::cli {

// "NAME: fundamental 440.000 Hz, peak -6.0 dBFS, RMS -9.0 dBFS, DC 0, partials to 440 Hz, no
// alias above -160 dBFS"; a channel measured per segment gets a line of its own and one more
// per segment, "  0 to 2 s: fundamental ...", joined by newlines.
std::string analysisLine(const std::string& name, const ChannelAnalysis& a);
// The numbers for the plot's title of a channel: "fundamental 440.000 Hz, alias -80.1 dB".
std::string toneSummary(const ChannelAnalysis& a);
// "220.1 to 660.4 Hz": the range of a changing pitch.
std::string pitchRange(const ChannelAnalysis& a);
// "0 to 2 s": the span a segment covers.
std::string spanText(const ChannelAnalysis& segment);
// Levels in dBFS and dB, frequencies in Hz, times in s; null where there is no value (a silent
// channel's level, a changing tone's fundamental).
nlohmann::ordered_json analysisJson(const std::string& name, const ChannelAnalysis& a);

} // namespace tessel::cli
