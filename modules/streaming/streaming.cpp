// A source of silence that the host sees as streaming, so the modules connected to it keep
// computing at audio rate. It never sleeps once it has handled its first events.
#include "mp_sdk_audio.h"

#include <algorithm>

namespace {

class Streaming : public MpBase {
public:
  explicit Streaming(mp::IMpUnknown* host) : MpBase(host) { initializePin(0, output_); }

  void onPinsChanged() override {
    output_.declareStreaming(true);
    setProcessRoutine(&Streaming::subProcess);
    allowSleep(false);
  }

  void subProcess(int start, int frames) { std::fill_n(output_.buffer() + start, frames, 0.0f); }

private:
  MpAudioPin<PIN_DIR_OUT> output_;
};

const std::int32_t registered = registerProcessor(u"QEL Streaming", &createModule<Streaming>);

} // namespace
