// The end of a render or a patch: the WAV file, the plot if asked for, the analysis if asked
// for, notes on silent channels, and a line on where the files are.
#pragma once

#include "rack.h"
#include "render_notes.h"
#include "render_settings.h"

#include <string>
#include <vector>

namespace tessel::cli {

struct RenderReport {
  bool analyze = false; // the analysis line of every channel
  bool json = false;    // the files and the analysis as one JSON document instead
  bool linear = false;  // the plot's frequency axis linear instead of log
  GivenInputs given;
  std::vector<InputFile> inputs; // read besides the rack's own: the patch
};

// Runs the rack and writes its channels; returns the exit code.
int renderRack(Rack& rack, const RenderSettings& s, const std::vector<std::string>& channels,
               const std::string& wav, const std::string& png, const std::string& title,
               const char* command, const RenderReport& report = {});

} // namespace tessel::cli
