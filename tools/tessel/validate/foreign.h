// Plug-in files built for the other platform: this build cannot load them, and every check that
// runs code would fail for that alone, so the run stops at once with what to run instead.
#pragma once

#include <filesystem>
#include <vector>

namespace tessel::validate {

// Throws cli::UserError with one line naming the first foreign file, how many more there are, and
// the build of tessel that checks them.
void requireNativeFiles(const std::vector<std::filesystem::path>& files);

// Throws cli::UserError with the file reader's words for the first file that neither has a
// plug-in's name (.so, .dll) nor reads as one: a patch or a sound file given by mistake.
void requirePluginFiles(const std::vector<std::filesystem::path>& files);

} // namespace tessel::validate
