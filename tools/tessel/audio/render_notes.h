// Why a channel of a render is silent, or plays nothing of what was asked: a module that slept
// at once, a frequency outside what the module plays, a module silent by design. The modules
// keep their behaviour; the tool explains it.
#pragma once

#include "rack.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessel::cli {

// The inputs the user gave a render, so that a note can tell a default from a choice and knows
// a static frequency. A patch passes none (known false): its notes keep to what the rack saw.
struct GivenInputs {
  bool known = false;
  // (module, pin id) -> the static value given; none for a signal or a label.
  std::map<std::pair<int, int>, std::optional<double>> values;
};

// The module and pin of a channel "module:pin"; module -1 when the name does not resolve.
struct ChannelSource {
  int module = -1, pin = -1;
  bool audio = true;
};
std::vector<ChannelSource> channelSources(const Rack& rack,
                                          const std::vector<std::string>& channels);

// The module's upper frequency limit at this rate for the channel, when it has one.
std::optional<double> upperLimitHz(const Rack& rack, const ChannelSource& c, double rate);

struct RenderNotes {
  std::vector<std::string> lines;   // to print, each after "tessel COMMAND: "
  std::vector<std::string> covered; // notes of the rack that these lines say better
};

RenderNotes explainChannels(const Rack& rack, const std::vector<std::string>& channels,
                            const std::vector<ChannelSource>& sources,
                            const std::vector<bool>& silent, const GivenInputs& given,
                            const std::string& command, double rate);

} // namespace tessel::cli
