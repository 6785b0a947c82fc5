// `tessel analyze`: the analysis of a render, or of any sound file libsndfile reads, channel by
// channel, as text or JSON, and the plot if asked for.
#include "analysis/analysis_report.h"
#include "analysis/plot.h"
#include "audio/render_settings.h"
#include "commands.h"
#include "core/escapes.h"
#include "core/inputs.h"
#include "core/json_out.h"

#include <sndfile.h>

#include <cmath>
#include <iostream>
#include <limits>

namespace tessel::cli {

namespace {

// A gibibyte of float samples; longer files are cut by the renders' own limits first.
constexpr std::int64_t MAX_SAMPLES = std::int64_t(1) << 28;

struct AnalyzeArgs {
  std::string file, png;
  bool json = false, linear = false;
};

struct Sound {
  std::vector<float> frames; // interleaved
  int channels = 0;
  double rate = 0;
  // Per channel, by frame: the samples finite in the file and past the float range (none when
  // the file holds no such sample).
  std::vector<std::vector<bool>> beyondFloat;
};

// A float as the analysis takes it: a double past the float range is infinite, and marked.
float fromDouble(double v, std::vector<bool>& beyond, std::size_t frame) {
  constexpr double top = std::numeric_limits<float>::max();
  if (!(v > top || v < -top)) return static_cast<float>(v);
  if (std::isfinite(v)) {
    if (beyond.size() <= frame) beyond.resize(frame + 1);
    beyond[frame] = true;
  }
  return v > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

// The infinite samples of the analysis (and of its segments) that the file held as finite
// doubles, told apart from those that are not finite.
void tellBeyondFloat(ChannelAnalysis& a, const std::vector<bool>& beyond) {
  for (std::size_t i = a.start; i < a.start + a.frames && i < beyond.size(); ++i)
    a.beyondFloat += beyond[i];
  a.nonFinite -= a.beyondFloat;
  for (auto& segment : a.segments)
    tellBeyondFloat(segment, beyond);
}

Sound readSound(const std::string& file) {
  requireInputFile(pathOf(file), "the sound file");
  SF_INFO info{};
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
  if (!f) throw UserError(file + ": cannot read: " + sf_strerror(nullptr));
  Sound s;
  s.channels = info.channels;
  s.rate = info.samplerate;
  try {
    requireNumber(file + ": the sample rate", s.rate, MIN_RATE, MAX_RATE);
    requireWhole(file + ": the number of channels", s.channels, 1, 1024);
    if (static_cast<double>(info.frames) * info.channels > static_cast<double>(MAX_SAMPLES))
      throw UserError(file + " holds " + std::to_string(info.frames) + " frames of " +
                      std::to_string(info.channels) + " channels; analyze reads at most " +
                      std::to_string(MAX_SAMPLES) + " samples");
  } catch (...) {
    sf_close(f);
    throw;
  }
  // The header's frame count is a claim: read in blocks until the file ends. Doubles are read as
  // such, so that those the float range cannot hold are told from those not finite.
  const std::size_t nc = static_cast<std::size_t>(s.channels);
  s.beyondFloat.resize(nc);
  const bool doubles = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE;
  std::vector<float> block(4096 * nc);
  std::vector<double> wide(doubles ? block.size() : 0);
  for (;;) {
    sf_count_t got =
        doubles ? sf_readf_double(f, wide.data(), 4096) : sf_readf_float(f, block.data(), 4096);
    if (got <= 0) break;
    const std::size_t first = s.frames.size() / nc;
    for (std::size_t i = 0; doubles && i < static_cast<std::size_t>(got) * nc; ++i)
      block[i] = fromDouble(wide[i], s.beyondFloat[i % nc], first + i / nc);
    s.frames.insert(s.frames.end(), block.begin(), block.begin() + got * s.channels);
    if (static_cast<std::int64_t>(s.frames.size()) > MAX_SAMPLES) break;
  }
  sf_close(f);
  if (s.frames.empty()) throw UserError(file + " holds no samples");
  return s;
}

int analyze(const AnalyzeArgs& a) {
  try {
    requireOutputFiles({a.png}, {{pathOf(a.file), "the file analysed"}});
    Sound s = readSound(a.file);
    if (!a.png.empty() && s.channels > MAX_PLOT_CHANNELS)
      throw UserError(std::to_string(s.channels) + " channels; a plot shows at most " +
                      std::to_string(MAX_PLOT_CHANNELS) + ": leave out --plot");
    std::vector<std::string> names;
    std::vector<std::vector<float>> samples;
    std::vector<ChannelAnalysis> analyses;
    for (int c = 0; c < s.channels; ++c) {
      names.push_back("channel " + std::to_string(c + 1));
      samples.push_back(channelOf(s.frames, s.channels, c));
      // A file says nothing of its settings: its segments are found in the sound.
      analyses.push_back(analyzeChannel(samples.back(), s.rate, Segmenting{{}, true}));
      tellBeyondFloat(analyses.back(), s.beyondFloat[static_cast<std::size_t>(c)]);
      if (a.png.empty()) samples.back().clear();
    }
    std::size_t n = s.frames.size() / static_cast<std::size_t>(s.channels);
    if (!a.png.empty()) {
      std::vector<PlotChannel> shown;
      for (std::size_t c = 0; c < names.size(); ++c)
        shown.push_back({names[c], &samples[c], &analyses[c], std::nullopt});
      OutputFile out(a.png);
      std::string error;
      std::string title = textOf(pathOf(a.file).filename());
      if (!plot(textOf(out.temporary()), title, shown, s.rate, a.linear, error) ||
          !out.commit(error)) {
        std::cerr << "tessel analyze: " << terminalText(out.named(error)) << "\n";
        return EXIT_USAGE;
      }
    }
    if (a.json) {
      nlohmann::ordered_json j;
      j["file"] = a.file;
      j["plot"] = a.png.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(a.png);
      j["rate"] = s.rate;
      j["frames"] = n;
      auto& list = j["channels"] = nlohmann::ordered_json::array();
      for (std::size_t c = 0; c < names.size(); ++c)
        list.push_back(analysisJson(names[c], analyses[c]));
      std::cout << documentText(j) << "\n";
      return EXIT_OK;
    }
    std::cout << a.file << ": " << s.channels << (s.channels == 1 ? " channel, " : " channels, ")
              << s.rate << " Hz, " << n << " frames\n";
    for (std::size_t c = 0; c < names.size(); ++c)
      std::cout << analysisLine(names[c], analyses[c]) << "\n";
    if (!a.png.empty()) std::cout << a.png << ": waveform and spectrum per channel\n";
    return EXIT_OK;
  } catch (const std::exception& e) {
    std::cerr << "tessel analyze: " << terminalText(e.what()) << "\n";
  }
  return EXIT_USAGE;
}

} // namespace

void addAnalyze(CLI::App& app, int& exitCode) {
  static AnalyzeArgs a;
  auto* cmd = app.add_subcommand(
      "analyze", "Measure a sound file: levels, fundamental, partials, alias level, pitch");
  cmd->add_option("FILE", a.file, "The WAV file (or any file libsndfile reads)")->required();
  cmd->add_flag("--json", a.json, "The analysis as JSON");
  cmd->add_option("--plot", a.png, "Also draw waveform and spectrum to this PNG")
      ->type_name("FILE");
  cmd->add_flag("--linear", a.linear, "The plot's frequency axis linear, not log");
  cmd->callback([&exitCode] { exitCode = analyze(a); });
}

} // namespace tessel::cli
