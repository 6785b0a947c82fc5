#include "output.h"

#include "commands.h"
#include "plot.h"
#include "progress.h"
#include "wav.h"

#include <iostream>

namespace tessel::cli {

int renderRack(Rack& rack, const RenderSettings& s, const std::vector<std::string>& channels,
               const std::string& wav, const std::string& png, const std::string& title,
               const char* command) {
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
  if (!writeWav(wav, frames, nc, static_cast<int>(s.rate), error)) {
    std::cerr << "tessel " << command << ": " << error << "\n";
    return EXIT_USAGE;
  }
  std::cout << wav << ": " << nc << (nc == 1 ? " channel" : " channels") << " (";
  for (int c = 0; c < nc; ++c)
    std::cout << (c ? ", " : "") << channels[static_cast<std::size_t>(c)];
  std::cout << "), " << s.rate << " Hz, " << frames.size() / static_cast<std::size_t>(nc)
            << " frames\n";
  if (!png.empty()) {
    if (!plot(png, title, channels, frames, nc, s.rate, error)) {
      std::cerr << "tessel " << command << ": " << error << "\n";
      return EXIT_USAGE;
    }
    std::cout << png << ": waveform and spectrum\n";
  }
  return EXIT_OK;
}

} // namespace tessel::cli
