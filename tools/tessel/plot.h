// A picture of rendered audio: per channel the waveform of its first cycles and its magnitude
// spectrum, drawn with cairo from an FFTW transform, as a PNG.
#pragma once

#include <string>
#include <vector>

namespace tessel::cli {

bool plot(const std::string& png, const std::string& title, const std::vector<std::string>& names,
          const std::vector<float>& frames, int channels, double rate, std::string& error);

} // namespace tessel::cli
