// 32-bit float WAV files through libsndfile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel::cli {

// Why `name` cannot take `channels` channels of audio, or empty when it can: its extension picks
// the format (.wav, .flac, .aif/.aiff), "-" is WAV on standard output.
std::string audioFormatError(const std::string& name, int channels);
// Interleaved frames of `channels` channels to `path`, in the format `name` gives (see
// audioFormatError); false with the reason when the file cannot be written. WAV and AIFF hold
// 32-bit floats, FLAC 24-bit integers; a WAV of more than two channels has the extensible header,
// which tells readers the channel layout.
bool writeAudio(const std::string& path, const std::string& name, const std::vector<float>& frames,
                int channels, int rate, std::string& error);
// The first channel's samples, at most maxSeconds of them, with the file's rate and channels.
bool readFirstChannel(const std::string& path, std::vector<float>& samples, double& rate,
                      int& channels, double maxSeconds, std::string& error);
// Samples at one rate converted to another with a band-limited resampler; false with the reason.
bool resample(std::vector<float>& samples, double from, double to, std::string& error);

} // namespace tessel::cli
