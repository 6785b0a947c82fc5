// The sleep state machine of the audio module base: every change of activeRoutine_,
// sleepCountdown_, sleepMode_ and streamingPins_ after construction happens here.
//
// States (activeRoutine_):
//   awake      the module's routine runs for every sample
//   pre-sleep  subProcessPreSleep runs the module's routine while the countdown lasts
//   asleep     pre-sleep with countdown 0, after requestSleep at the end of a block
// May sleep: in automatic mode while streamingPins_ is 0, otherwise when the mode is allowed.
//
//   from       event                           to
//   start      construction                    pre-sleep, countdown 0, idle routine, automatic
//   any        input streaming changed         awake if a pin streams and the mode is not
//                                              allowed, else pre-sleep (countdown kept)
//   any        output declares on or off       the same, but pre-sleep restarts the countdown
//              (also when unchanged)           at one block length
//   any        allowSleep(true)                pre-sleep, mode allowed (countdown kept)
//   any        allowSleep(false)               unchanged, mode stay awake
//   any        setProcessRoutine               unchanged, with the new routine
//   pre-sleep  routine call, may not sleep     awake
//   pre-sleep  routine call, countdown > 0     pre-sleep, countdown less the samples run
//   pre-sleep  routine call, countdown 0       no sample runs; at the block end requestSleep,
//                                              asleep
#include "mp_sdk_audio.h"

void MpBase::setProcessRoutine(ProcessRoutine func) {
  if (activeRoutine_ != moduleRoutine_) {
    MP_CHECK(func != &MpBase::subProcessPreSleep);
    moduleRoutine_ = func;
  } else {
    moduleRoutine_ = func;
    setActiveRoutine(func);
  }
}

void MpBase::allowSleep(bool isOkToSleep) {
  if (isOkToSleep) {
    sleepMode_ = MP_SLEEP_ALLOWED;
    setActiveRoutine(&MpBase::subProcessPreSleep);
  } else {
    sleepMode_ = MP_SLEEP_STAY_AWAKE;
  }
}

void MpBase::inputStreamingChanged(bool isStreaming) {
  streamingPins_ += isStreaming ? 1 : -1;
  chooseRoutine(false);
}

void MpBase::outputStreamingDeclared(std::int32_t pinId, std::int32_t blockPosition,
                                     bool isStreaming, bool changed) {
  host_->sendPinStreaming(blockPosition, pinId, isStreaming ? 1 : 0);
  if (changed) streamingPins_ += isStreaming ? 1 : -1;
  chooseRoutine(true);
}

bool MpBase::maySleep() const {
  return sleepMode_ == MP_SLEEP_AUTOMATIC ? streamingPins_ == 0 : sleepMode_ == MP_SLEEP_ALLOWED;
}

// Awake while something streams, unless the module chose to sleep; pre-sleep otherwise. An
// output's declaration also restarts the countdown, so a now constant output is written for one
// more full block before the module sleeps.
void MpBase::chooseRoutine(bool restartCountdown) {
  if (streamingPins_ != 0 && sleepMode_ != MP_SLEEP_ALLOWED) {
    setActiveRoutine(moduleRoutine_);
  } else {
    setActiveRoutine(&MpBase::subProcessPreSleep);
    if (restartCountdown) sleepCountdown_ = getBlockSize();
  }
}

void MpBase::subProcessPreSleep(int start, int frames) {
  for (;;) {
    if (!maySleep()) {
      setActiveRoutine(moduleRoutine_);
      if (frames > 0) (this->*moduleRoutine_)(start, frames);
      return;
    }
    if (sleepCountdown_ == 0) {
      if (start + frames == getBlockSize()) host_->requestSleep();
      return;
    }
    if (frames == 0) return;
    int n = frames < sleepCountdown_ ? frames : sleepCountdown_;
    sleepCountdown_ -= n;
    (this->*moduleRoutine_)(start, n);
    start += n;
    frames -= n;
  }
}
