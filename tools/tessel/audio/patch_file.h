// A patch file read and checked before anything runs: every field in range, every reference a
// "module:pin" text, nesting bounded. What it names (plug-ins, pins) is checked by the rack.
#pragma once

#include "given_value.h"
#include "render_settings.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessel::cli {

struct PatchPlan {
  RenderSettings settings;
  std::string title; // empty when the patch gives none
  struct Module {
    std::string name, plugin;
    std::vector<std::pair<std::string, GivenValue>> sets; // pin, value
  };
  std::vector<Module> modules;
  std::vector<std::pair<std::string, std::string>> connections; // "module:pin" each
  struct Change {
    double at; // seconds from the start, within the patch's own length
    std::string pin;
    GivenValue value;
  };
  std::vector<Change> changes;
  std::vector<std::string> outputs;
};

// Parses and checks the text of a patch; `seconds`, when given, replaces the patch's own length.
// Throws UserError naming the field (or the line and column of a syntax error).
PatchPlan readPatch(const std::string& text, std::optional<double> seconds = std::nullopt);

} // namespace tessel::cli
