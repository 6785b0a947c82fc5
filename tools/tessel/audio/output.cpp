/*
 * Renders a rack into one interleaved buffer, then turns that buffer into an audio file, an
 * optional plot and a report. Names, channel counts and sizes are checked before the rack runs and
 * refused by throwing UserError; a failure to write afterwards prints its reason and returns
 * EXIT_USAGE. Channel names, sources, analyses and kept samples are parallel vectors joined by
 * channel index. Notes go to standard error, and the summary or JSON document follows only once
 * the files are in place.
 */
#include "output.h"
#include "core/escapes.h"

#include "analysis/analysis_report.h"
#include "analysis/plot.h"
#include "analysis/wav.h"
#include "core/inputs.h"
#include "core/json_out.h"
#include "core/progress.h"
#include "core/user_error.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>

namespace tessel::cli {

namespace {

// libsndfile writes at most this many channels.
constexpr int MAX_WAV_CHANNELS = 1024;
// The RIFF sizes are 32-bit: a WAV file holds at most 4 GiB with its header.
constexpr std::uint64_t MAX_WAV_DATA = 0xFFFFFFFFull - 1024;

void requireWritable(const std::vector<std::string>& channels, const RenderSettings& s,
                     const std::string& png) {
  auto nc = static_cast<std::uint64_t>(channels.size());
  if (nc > MAX_WAV_CHANNELS)
    throw UserError(std::to_string(nc) + " outputs; a WAV file holds at most " +
                    std::to_string(MAX_WAV_CHANNELS) + " channels: name fewer outputs");
  if (!png.empty() && nc > MAX_PLOT_CHANNELS)
    throw UserError(std::to_string(nc) + " outputs; a plot shows at most " +
                    std::to_string(MAX_PLOT_CHANNELS) +
                    " channels: name fewer outputs or leave out --plot");
  // Rounded as Rack::run rounds it, with the same minimum of one frame, so the size tested is the
  // size rendered: 0.5 s at 48000 Hz is 24000 frames.
  auto frames =
      static_cast<std::uint64_t>(std::max<std::int64_t>(1, std::llround(s.seconds * s.rate)));
  // Four bytes a sample: two channels at 48000 Hz take 384000 bytes a second, so 11184 s fit and
  // 11185 s are refused.
  if (frames * nc * 4 > MAX_WAV_DATA)
    throw UserError(std::to_string(s.seconds) + " s of " + std::to_string(nc) + " channels at " +
                    std::to_string(static_cast<long long>(s.rate)) +
                    " Hz would pass the 4 GiB a WAV file holds: render fewer seconds or outputs");
}

// A channel is measured per segment between the changes that reach its module.
Segmenting segmentsOf(const Rack& rack, const ChannelSource& source) {
  Segmenting out;
  // A negative module means there are no changes to follow, and changesReaching would use it as an
  // index.
  if (source.module < 0) return out;
  // A change at sample 0 has nothing before it to separate, so it makes no cut.
  for (std::int64_t at : rack.changesReaching(source.module))
    if (at > 0) out.changesAt.push_back(static_cast<std::size_t>(at));
  return out;
}

} // namespace

// `channels` must match the rack's chosen outputs in number and order, because the buffer from
// run() is split by this count and position.
int renderRack(Rack& rack, const RenderSettings& s, const std::vector<std::string>& channels,
               const std::string& wav, const std::string& png, const std::string& title,
               const char* command, const RenderReport& report) {
  std::vector<InputFile> inputs = rack.inputFiles();
  inputs.insert(inputs.end(), report.inputs.begin(), report.inputs.end());
  requireOutputFiles({wav, png}, inputs);
  requireWritable(channels, s, png);
  std::string format = audioFormatError(wav, static_cast<int>(channels.size()));
  if (!format.empty()) throw UserError(format);
  // Audio on standard output leaves the report to standard error.
  std::ostream& said_ = wav == "-" ? std::cerr : std::cout;
  std::vector<float> frames;
  int nc = static_cast<int>(channels.size());
  std::vector<ChannelAnalysis> analyses(channels.size());
  std::vector<std::vector<float>> samples; // kept for the plot
  // The plot and the JSON need the full analysis too; without any of the three only silence is
  // determined, which the notes always need.
  bool measure = report.analyze || report.json || !png.empty();
  std::vector<ChannelSource> sources = channelSources(rack, channels);
  {
    // The inner block ends the progress display's lifetime before the notes are printed to
    // standard error.
    Progress progress;
    // `done` is the share of blocks finished, cut to a whole percent: 0.999 shows 99%, and only
    // the last block shows 100%.
    frames = rack.run(s.seconds, [&](double done) {
      progress.show(std::string(command) + " " + wav + ": " +
                    std::to_string(static_cast<int>(done * 100)) + "%");
    });
    for (int c = 0; c < nc; ++c) {
      if (measure)
        progress.show(std::string(command) + " " + wav + ": analysing " +
                      channels[static_cast<std::size_t>(c)]);
      std::vector<float> x = channelOf(frames, nc, c);
      ChannelAnalysis& a = analyses[static_cast<std::size_t>(c)];
      if (measure)
        a = analyzeChannel(x, s.rate, segmentsOf(rack, sources[static_cast<std::size_t>(c)]));
      else
        a.silent = std::all_of(x.begin(), x.end(), [](float v) { return v == 0; });
      // Moved away only after x has been measured. With a plot every channel adds one entry, so
      // samples[c] belongs to analyses[c].
      if (!png.empty()) samples.push_back(std::move(x));
    }
  }
  std::vector<bool> silent;
  for (const auto& a : analyses)
    silent.push_back(a.silent);
  RenderNotes explained =
      explainChannels(rack, channels, sources, silent, report.given, command, s.rate);
  // A rack note that an explanation already covers is dropped, so the same thing is not said
  // twice. The list is kept because the JSON repeats it.
  std::vector<std::string> said;
  for (const auto& n : rack.notes())
    if (std::find(explained.covered.begin(), explained.covered.end(), n) == explained.covered.end())
      said.push_back("note: " + n);
  said.insert(said.end(), explained.lines.begin(), explained.lines.end());
  for (const auto& line : said)
    std::cerr << "tessel " << command << ": " << terminalText(line) << "\n";

  std::string error;
  // Both files are written beside their places and moved there only when both are whole, so a
  // failed run leaves what was there before.
  OutputFile wavFile(wav);
  // The format is chosen by the name the user gave, not by the temporary file's path.
  if (!writeAudio(textOf(wavFile.temporary()), wav, frames, nc, static_cast<int>(s.rate), error)) {
    std::cerr << "tessel " << command << ": " << terminalText(wavFile.named(error)) << "\n";
    return EXIT_USAGE;
  }
  std::optional<OutputFile> pngFile;
  if (!png.empty()) {
    pngFile.emplace(png);
    // These entries take the addresses of samples and analyses, so neither vector may grow until
    // the plot is drawn.
    std::vector<PlotChannel> shown;
    for (std::size_t c = 0; c < channels.size(); ++c)
      shown.push_back(
          {channels[c], &samples[c], &analyses[c], upperLimitHz(rack, sources[c], s.rate)});
    if (!plot(textOf(pngFile->temporary()), title, shown, s.rate, report.linear, error)) {
      std::cerr << "tessel " << command << ": " << terminalText(pngFile->named(error)) << "\n";
      return EXIT_USAGE;
    }
  }
  // The plot is moved into place only if the audio file was; the first failure leaves its reason
  // in `error`.
  if (!wavFile.commit(error) || (pngFile && !pngFile->commit(error))) {
    std::cerr << "tessel " << command << ": " << terminalText(error) << "\n";
    return EXIT_USAGE;
  }
  // The buffer counts samples of all channels: 96000 floats in two channels are 48000 frames. The
  // division relies on run() having thrown when no output was chosen.
  std::size_t n = frames.size() / static_cast<std::size_t>(nc);
  if (report.json) {
    nlohmann::ordered_json j;
    j["wav"] = wav;
    j["plot"] = png.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(png);
    j["rate"] = s.rate;
    j["frames"] = n;
    // The ordered object stores its items in a vector, so adding another key to `j` may move this
    // array. The reference is therefore not used after "notes" is added.
    auto& list = j["channels"] = nlohmann::ordered_json::array();
    for (std::size_t c = 0; c < channels.size(); ++c) {
      auto one = analysisJson(channels[c], analyses[c]);
      auto limit = upperLimitHz(rack, sources[c], s.rate);
      // A channel without a limit gets null, so the key is present for every channel.
      one["upper_limit_hz"] = limit ? nlohmann::ordered_json(*limit) : nlohmann::ordered_json();
      list.push_back(one);
    }
    j["notes"] = said;
    said_ << documentText(j) << "\n";
    return EXIT_OK;
  }
  said_ << wav << ": " << nc << (nc == 1 ? " channel" : " channels") << " (";
  for (int c = 0; c < nc; ++c)
    said_ << (c ? ", " : "") << channels[static_cast<std::size_t>(c)];
  said_ << "), " << s.rate << " Hz, " << n << " frames\n";
  if (!png.empty())
    said_ << png << ": waveform and " << (report.linear ? "linear" : "log")
          << " spectrum (or spectrogram) per channel\n";
  if (report.analyze)
    for (std::size_t c = 0; c < channels.size(); ++c)
      said_ << analysisLine(channels[c], analyses[c]) << "\n";
  return EXIT_OK;
}

} // namespace tessel::cli
