// 32-bit float WAV files through libsndfile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel::cli {

// Interleaved frames of `channels` channels; false with the reason when the file cannot be written.
bool writeWav(const std::string& path, const std::vector<float>& frames, int channels, int rate,
              std::string& error);
// The first channel's samples, at most maxFrames of them.
bool readFirstChannel(const std::string& path, std::vector<float>& samples, double& rate,
                      std::int64_t maxFrames, std::string& error);

} // namespace tessel::cli
