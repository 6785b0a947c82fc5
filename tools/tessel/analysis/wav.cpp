/*
 * Moves audio between files and float samples through libsndfile, and converts sample rates
 * through libsamplerate. Writing takes interleaved frames of all channels, and the output name
 * alone picks the format; reading keeps only the first channel. audioFormatError and writeAudio
 * both rely on formatOf, but writeAudio does not repeat the check, so a name should pass
 * audioFormatError first. The functions that can fail return false and put a message in `error`,
 * which they leave alone on success.
 */
#include "wav.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tessel::cli {

namespace {

// The extension in lower case with its dot, so "Take.WAV" gives ".wav". A dot before the last
// slash belongs to a directory: "takes.v2/out" gives an empty string.
std::string extensionOf(const std::string& name) {
  std::size_t dot = name.rfind('.'), slash = name.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string e = name.substr(dot);
  std::transform(e.begin(), e.end(), e.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return e;
}

// libsndfile's format for the name, 0 for none.
int formatOf(const std::string& name, int channels) {
  std::string e = name == "-" ? ".wav" : extensionOf(name);
  if (e == ".wav") return (channels > 2 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
  if (e == ".flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
  if (e == ".aif" || e == ".aiff") return SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
  return 0;
}

} // namespace

// An empty result means the name and channel count can be written. The name "-" counts as WAV and
// has no extension, so the FLAC limit does not touch it.
std::string audioFormatError(const std::string& name, int channels) {
  if (formatOf(name, channels) == 0)
    return name + ": the extension names no audio format; give .wav, .flac or .aiff (or - for "
                  "WAV on standard output)";
  if (extensionOf(name) == ".flac" && channels > 8)
    return name + ": FLAC holds at most 8 channels, not " + std::to_string(channels) +
           "; write .wav instead";
  return {};
}

bool writeAudio(const std::string& path, const std::string& name, const std::vector<float>& frames,
                int channels, int rate, std::string& error) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = formatOf(name, channels);
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) {
    error = std::string("cannot write ") + path + ": " + sf_strerror(nullptr);
    return false;
  }
  // Just the format and the samples: no peak chunk. Integer formats clip rather than wrap.
  sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // A frame is one sample for each channel, so `channels` must not be zero. Seven floats in two
  // channels make three frames, and the odd one is not written.
  sf_count_t n = static_cast<sf_count_t>(frames.size() / static_cast<std::size_t>(channels));
  bool ok = sf_writef_float(f, frames.data(), n) == n;
  // The message belongs to the open handle, so it is fetched before sf_close.
  if (!ok) error = std::string("cannot write ") + path + ": " + sf_strerror(f);
  sf_close(f);
  return ok;
}

bool readFirstChannel(const std::string& path, std::vector<float>& samples, double& rate,
                      int& channels, double maxSeconds, std::string& error) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    error = std::string("cannot read ") + path + ": " + sf_strerror(nullptr);
    return false;
  }
  // The header's frame count is a claim, not a size: read in blocks until the file ends or the
  // render has all it needs, so that memory follows what is really there.
  samples.clear();
  // Rounded up, with one frame to spare: 0.5 s at 44100 Hz allows 22051 frames.
  const auto maxFrames = static_cast<std::int64_t>(std::ceil(maxSeconds * info.samplerate)) + 1;
  // The buffer stays near 65536 floats whatever the channel count: two channels give blocks of
  // 32768 frames.
  const sf_count_t block = std::max<sf_count_t>(1, (1 << 16) / std::max(1, info.channels));
  std::vector<float> buffer(static_cast<std::size_t>(block) *
                            static_cast<std::size_t>(info.channels));
  while (static_cast<std::int64_t>(samples.size()) < maxFrames) {
    sf_count_t want =
        std::min<sf_count_t>(block, maxFrames - static_cast<std::int64_t>(samples.size()));
    sf_count_t got = sf_readf_float(f, buffer.data(), want);
    // The end of the data is no failure: a file without frames returns true with `samples` empty.
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i)
      samples.push_back(buffer[static_cast<std::size_t>(i * info.channels)]);
  }
  sf_close(f);
  rate = info.samplerate;
  channels = info.channels;
  return true;
}

// Converts one channel in place. The result is built in a buffer of its own and swapped in at the
// end, so `samples` is unchanged on failure.
bool resample(std::vector<float>& samples, double from, double to, std::string& error) {
  if (samples.empty() || from == to) return true;
  SRC_DATA d{};
  d.src_ratio = to / from;
  // Room for the expected length and 16 more: 100 samples from 44100 to 48000 Hz come to 108.8, so
  // 109 + 16 = 125.
  std::vector<float> out(static_cast<std::size_t>(std::ceil(samples.size() * d.src_ratio)) + 16);
  d.data_in = samples.data();
  d.input_frames = static_cast<long>(samples.size());
  d.data_out = out.data();
  d.output_frames = static_cast<long>(out.size());
  int r = src_simple(&d, SRC_SINC_BEST_QUALITY, 1);
  if (r != 0) {
    error = std::string("cannot convert the sample rate: ") + src_strerror(r);
    return false;
  }
  // Cuts the spare room down to the frames the converter really produced.
  out.resize(static_cast<std::size_t>(d.output_frames_gen));
  samples.swap(out);
  return true;
}

} // namespace tessel::cli
