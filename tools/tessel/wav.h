// 32-bit float WAV files through libsndfile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel::cli {

// Interleaved frames of `channels` channels; false with the reason when the file cannot be written.
bool writeWav(const std::string& path, const std::vector<float>& frames, int channels, int rate,
              std::string& error);
// The first channel's samples, at most maxSeconds of them, with the file's rate and channels.
bool readFirstChannel(const std::string& path, std::vector<float>& samples, double& rate,
                      int& channels, double maxSeconds, std::string& error);
// Samples at one rate converted to another with a band-limited resampler; false with the reason.
bool resample(std::vector<float>& samples, double from, double to, std::string& error);

} // namespace tessel::cli
