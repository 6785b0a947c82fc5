// A crashed thread's stack as the report shows it, a line per frame: "#0 name + 0x1c (file)".
// The child names what the system names (exported functions, what the debug-help library knows);
// the rest is named here from the symbol tables of the files the validator trusts to read: the
// plug-in and this program.
#pragma once

#include "messages.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tessel::validate {

// `readable` starts with the plug-in. The frames below the plug-in's call from the validator are
// counted, not shown.
std::string stackText(const std::vector<CrashFrame>& frames,
                      const std::vector<std::filesystem::path>& readable);

} // namespace tessel::validate
