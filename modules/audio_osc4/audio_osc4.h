// Four oscillator voices reading band-limited additive tables, with one shared waveform choice,
// reset, Fourier limit and waveform stretch.
#pragma once

#include "mp_sdk_audio.h"
#include "osc4_tables.h"

#include <cstdint>

class Osc : public MpBase {
public:
  // The Waveform pin's values; any other leaves the selection as it is.
  enum Waveform : std::int32_t { SINE = 0, TRIANGLE = 1, TRI_SAW = 2, SAWTOOTH = 3, SQUARE = 4 };

  explicit Osc(mp::IMpUnknown* host);
  ~Osc() override = default;

  void onPinsChanged() override;
  void subProcess(int start, int frames);

private:
  struct VoicePins {
    MpAudioPin<PIN_DIR_OUT> out;
    MpAudioPin<PIN_DIR_IN> freq;
    MpAudioPin<PIN_DIR_IN> phase;
  };

  struct Span;
  struct Chunk;
  class PartialRows;

  void selectTable(std::int32_t waveform);

  // The parts of subProcess: the voices' start, then its passes over each chunk of its span.
  void startVoices(const Span& s);
  void shareSamples(Span& s, int n, Chunk& c);
  void advancePhases(const Span& s, int n, Chunk& c);
  void readTables(const Span& s, int v, int n, const Chunk& c, PartialRows& rows) const;
  float sampleAt(double phase, double stretch, float freq, std::int32_t limit,
                 PartialRows& rows) const;
  const float* rowFor(float freq, std::int32_t limit, PartialRows& rows) const;

  bool firstSample_ = true;
  std::int32_t notTriggered_ = 1;
  std::int32_t partialLimit_ = 1;
  std::int32_t allHarmonics_ = 0;
  std::int32_t isSine_ = 1;
  // The first row of the selected family in the shared tables. The routine reads it before any
  // Waveform value can have arrived: it starts on the pin's default, the sine.
  const float* table_ = osc4::sharedTables().sine;
  float lastPhaseIn_[4] = {};
  float phase_[4] = {};

  MpAudioPin<PIN_DIR_IN> triggerIn_;
  MpControlPin<int, PIN_DIR_IN, PIN_DATA_INT> waveformIn_;
  VoicePins voices_[4];
  MpAudioPin<PIN_DIR_IN> fourierIn_;
  MpAudioPin<PIN_DIR_IN> stretchIn_;
  MpAudioPin<PIN_DIR_IN> sleepIn_;
};
