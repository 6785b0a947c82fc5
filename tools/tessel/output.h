// The end of a render or a patch: the WAV file, the plot if asked for, and a line on where they
// are.
#pragma once

#include "rack.h"
#include "render_settings.h"

#include <string>
#include <vector>

namespace tessel::cli {

// Runs the rack and writes its channels; returns the exit code.
int renderRack(Rack& rack, const RenderSettings& s, const std::vector<std::string>& channels,
               const std::string& wav, const std::string& png, const std::string& title,
               const char* command);

} // namespace tessel::cli
