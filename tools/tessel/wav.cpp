/*
 * Writes interleaved float frames to a WAV file and reads a sound file whole to keep its first
 * channel, reporting a failed open through the return value and `error`.
 */
#include "wav.h"

#include <sndfile.h>

namespace tessel::cli {

bool writeWav(const std::string& path, const std::vector<float>& frames, int channels, int rate,
              std::string& error) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) {
    error = std::string("cannot write ") + path + ": " + sf_strerror(nullptr);
    return false;
  }
  // Just the format and the samples: no peak chunk.
  sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  // Whole frames only: 7 floats in 2 channels give 3 frames and the last float is dropped.
  // `channels` must not be zero.
  sf_count_t n = static_cast<sf_count_t>(frames.size() / static_cast<std::size_t>(channels));
  bool ok = sf_writef_float(f, frames.data(), n) == n;
  // The message belongs to the handle, so it is fetched before sf_close.
  if (!ok) error = std::string("cannot write ") + path + ": " + sf_strerror(f);
  sf_close(f);
  return ok;
}

bool readFirstChannel(const std::string& path, std::vector<float>& samples, double& rate,
                      std::string& error) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    error = std::string("cannot read ") + path + ": " + sf_strerror(nullptr);
    return false;
  }
  std::vector<float> all(static_cast<std::size_t>(info.frames) *
                         static_cast<std::size_t>(info.channels));
  sf_count_t got = sf_readf_float(f, all.data(), info.frames);
  sf_close(f);
  samples.clear();
  // Counts to `got`, so a short read adds no zeros; in stereo it takes indices 0, 2, 4.
  for (sf_count_t i = 0; i < got; ++i)
    samples.push_back(all[static_cast<std::size_t>(i * info.channels)]);
  rate = info.samplerate;
  return true;
}

} // namespace tessel::cli
