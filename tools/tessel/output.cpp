#include "output.h"

#include "commands.h"
#include "inputs.h"
#include "plot.h"
#include "progress.h"
#include "wav.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>

namespace tessel::cli {

namespace {

// libsndfile writes at most this many channels.
constexpr int MAX_WAV_CHANNELS = 1024;
// Each channel is a row of the picture, and cairo's pictures are at most 32767 pixels high.
constexpr int MAX_PLOT_CHANNELS = 64;
// The RIFF sizes are 32-bit: a WAV file holds at most 4 GiB with its header.
constexpr std::uint64_t MAX_WAV_DATA = 0xFFFFFFFFull - 1024;

// Works from the requested settings alone, so a request too large for the file formats fails
// before any audio is rendered.
void requireWritable(const std::vector<std::string>& channels, const RenderSettings& s,
                     const std::string& png) {
  auto nc = static_cast<std::uint64_t>(channels.size());
  if (nc > MAX_WAV_CHANNELS)
    throw InputError(std::to_string(nc) + " outputs; a WAV file holds at most " +
                     std::to_string(MAX_WAV_CHANNELS) + " channels: name fewer outputs");
  if (!png.empty() && nc > MAX_PLOT_CHANNELS)
    throw InputError(std::to_string(nc) + " outputs; a plot shows at most " +
                     std::to_string(MAX_PLOT_CHANNELS) +
                     " channels: name fewer outputs or leave out --plot");
  // Even a length that rounds to nothing counts as one frame.
  auto frames =
      static_cast<std::uint64_t>(std::max<std::int64_t>(1, std::llround(s.seconds * s.rate)));
  // Each sample is counted as 4 bytes. Two channels at 48000 Hz take 8 bytes a frame, so the limit
  // falls at 536870783 frames, a little over 3 hours.
  if (frames * nc * 4 > MAX_WAV_DATA)
    throw InputError(std::to_string(s.seconds) + " s of " + std::to_string(nc) + " channels at " +
                     std::to_string(static_cast<long long>(s.rate)) +
                     " Hz would pass the 4 GiB a WAV file holds: render fewer seconds or outputs");
}

// The message of a failed write names the file the user gave, not the one written first.
std::string named(std::string error, const OutputFile& file, const std::string& path) {
  std::string temporary = textOf(file.temporary());
  for (std::size_t at; (at = error.find(temporary)) != std::string::npos;)
    error.replace(at, temporary.size(), path);
  return error;
}

} // namespace

int renderRack(Rack& rack, const RenderSettings& s, const std::vector<std::string>& channels,
               const std::string& wav, const std::string& png, const std::string& title,
               const char* command) {
  requireOutputFiles({wav, png});
  requireWritable(channels, s, png);
  std::vector<float> frames;
  {
    Progress progress;
    frames = rack.run(s.seconds, [&](double done) {
      progress.show(std::string(command) + " " + wav + ": " +
                    std::to_string(static_cast<int>(done * 100)) + "%");
    });
  }
  for (const auto& n : rack.notes())
    std::cerr << "tessel " << command << ": note: " << n << "\n";
  std::string error;
  int nc = static_cast<int>(channels.size());
  // Both files are written beside their places and moved there only when both are whole, so a
  // failed run leaves what was there before.
  OutputFile wavFile(wav);
  if (!writeWav(textOf(wavFile.temporary()), frames, nc, static_cast<int>(s.rate), error)) {
    std::cerr << "tessel " << command << ": " << named(error, wavFile, wav) << "\n";
    return EXIT_USAGE;
  }
  std::optional<OutputFile> pngFile;
  if (!png.empty()) {
    pngFile.emplace(png);
    if (!plot(textOf(pngFile->temporary()), title, channels, frames, nc, s.rate, error)) {
      std::cerr << "tessel " << command << ": " << named(error, *pngFile, png) << "\n";
      return EXIT_USAGE;
    }
  }
  if (!wavFile.commit(error) || (pngFile && !pngFile->commit(error))) {
    std::cerr << "tessel " << command << ": " << error << "\n";
    return EXIT_USAGE;
  }
  std::cout << wav << ": " << nc << (nc == 1 ? " channel" : " channels") << " (";
  for (int c = 0; c < nc; ++c)
    std::cout << (c ? ", " : "") << channels[static_cast<std::size_t>(c)];
  std::cout << "), " << s.rate << " Hz, " << frames.size() / static_cast<std::size_t>(nc)
            << " frames\n";
  if (!png.empty()) std::cout << png << ": waveform and spectrum\n";
  return EXIT_OK;
}

} // namespace tessel::cli
