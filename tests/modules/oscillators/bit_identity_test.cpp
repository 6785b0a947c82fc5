// The same scenario gives the same output bits on every build: its hash is checked in, and the
// native, the 32-bit and the 64-bit Windows runs compare against the same figure.
#include "osc_rigs.h"

#include <cinttypes>
#include <cstdio>

using namespace osc_test;

namespace {

// Inputs made with integer and single float operations only, so every build makes the same.
struct Lcg {
  // Each new Lcg restarts the same sequence, so where one is declared decides which runs share
  // their inputs.
  std::uint32_t state = 20240611u;
  float next() { // 0 to 1
    // Unsigned arithmetic wraps modulo 2^32 by definition, so the overflow here is the same
    // everywhere.
    state = state * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves 24, which a float holds exactly; the factor is 2^-24, so the
    // result is exact and stays below 1.
    return float(state >> 8) * (1.0f / 16777216.0f);
  }
};

// One generator and one hash run through all rates and waveforms, so reordering the loops or
// drawing one more number changes the inputs of everything after.
std::uint64_t renderOsc4() {
  Hash hash;
  Lcg lcg;
  const int blocks[] = {64, 100, 333, 1, 256};
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    for (std::int32_t w = 0; w <= 4; ++w) {
      Osc4 osc(512);
      osc.host.sampleRate = rate;
      // Counts samples across blocks, so the input patterns run on over block borders; the 12
      // blocks give 1672 samples, with triggers at 650 and 1350.
      int t = 0;
      for (int b = 0; b < 12; ++b) {
        const int n = blocks[b % 5];
        for (int i = 0; i < n; ++i, ++t) {
          osc.buffer(a4::TRIGGER)[i] = t % 700 == 650 ? 1.0f : 0.0f;
          osc.buffer(a4::freq(0))[i] = 0.05f + 0.002f * float(t);
          osc.buffer(a4::freq(1))[i] = 1.3f + 0.9f * lcg.next();
          osc.buffer(a4::freq(2))[i] = t % 300 < 280 ? 7.77f : 0.0f;
          osc.buffer(a4::freq(3))[i] = 0.25f * float(t % 97);
          // The phase steps every 200 samples, offset per voice: at t = 400 voice 1 gets 0.125 * 3
          // - 0.1 = 0.275.
          for (int v = 0; v < 4; ++v)
            osc.buffer(a4::phase(v))[i] = 0.125f * float((t / 200 + v) % 5) - 0.1f * float(v);
          osc.buffer(a4::FOURIER)[i] = 0.1f * float(t % 1000) / 1000.0f;
          osc.buffer(a4::STRETCH)[i] = 0.07f + 0.1f * float(t % 900) / 900.0f;
          osc.buffer(a4::SLEEP)[i] = 1.0f;
        }
        EventList ev;
        if (b == 0) ev.value(0, a4::WAVEFORM, w);
        // Changes waveform inside a running block: block 6 has 100 samples, so at sample 50
        // waveform 3 becomes (3 + 2) % 5 = 0.
        if (b == 6) ev.value(n / 2, a4::WAVEFORM, std::int32_t((w + 2) % 5));
        osc.process(n, ev);
        for (int v = 0; v < 4; ++v)
          hash.add(osc.buffer(a4::out(v)), n);
      }
    }
  }
  return hash.value();
}

std::uint64_t renderCtrl() {
  Hash hash;
  Lcg lcg;
  for (float rate : {44100.0f, 48000.0f}) {
    // Goes one past the last waveform, so the silent case is hashed too.
    for (std::int32_t w = 0; w <= 5; ++w) {
      CtrlOsc osc(512);
      osc.host.sampleRate = rate;
      int t = 0;
      for (int b = 0; b < 10; ++b) {
        const int n = b % 3 == 0 ? 512 : 77;
        for (int i = 0; i < n; ++i, ++t) {
          osc.buffer(oc::TRIGGER)[i] = t % 500 == 499 ? 0.75f : 0.0f;
          // From a few Hz to beyond the limit, with stretches of repeated values.
          osc.buffer(oc::FREQ)[i] =
              t < 1500 ? 0.00001f * float(1 + t / 10) : 0.001f * float(t - 1400);
          // The generator is drawn only in the second half of each 400 samples, as the conditional
          // skips the call otherwise.
          osc.buffer(oc::PHASE)[i] = t % 400 < 200 ? 0.0f : 0.25f * lcg.next();
          osc.buffer(oc::AMP)[i] = 0.5f + 0.5f * float(t % 64) / 64.0f;
        }
        EventList ev;
        if (b == 0) ev.value(0, oc::WAVEFORM, w);
        osc.process(n, ev);
        hash.add(osc.buffer(oc::OUT), n);
      }
    }
  }
  return hash.value();
}

std::string hex(std::uint64_t v) {
  char text[32];
  // Padding to 16 digits keeps leading zeros, so the text always matches a full-length literal.
  std::snprintf(text, sizeof text, "0x%016" PRIx64, v);
  return text;
}

// Splitting a block at event time stamps (odd ones included) leaves every output bit as it was:
// the routines carry nothing from one span to the next but the state.
TEST(BitIdentity, SplittingTheBlockChangesNoBit) {
  // Gives one-sample spans at the start, at 257 and at the end (999), beside long ones.
  const std::int32_t splits[] = {1, 2, 3, 130, 257, 258, 600, 999};
  for (std::int32_t w = 0; w <= 4; ++w) {
    std::vector<float> whole[2][4];
    for (int split = 0; split < 2; ++split) {
      Osc4 osc(1000);
      // Made anew for each pass, so the split and the whole run read identical inputs.
      Lcg lcg;
      for (int i = 0; i < 1000; ++i) {
        for (int v = 0; v < 4; ++v) {
          osc.buffer(a4::freq(v))[i] = (v + 1) * (0.3f + lcg.next());
          osc.buffer(a4::phase(v))[i] = i % 300 < 150 ? 0.0f : 0.2f * float(v);
        }
        osc.buffer(a4::TRIGGER)[i] = i % 401 == 400 ? 1.0f : 0.0f;
        osc.buffer(a4::STRETCH)[i] = 0.1f + 0.1f * float(i % 7) / 7.0f;
      }
      EventList ev;
      ev.value(0, a4::WAVEFORM, w);
      // The extra events repeat the waveform already set, so they divide the block without asking
      // for a different sound.
      if (split)
        for (std::int32_t t : splits)
          ev.value(t, a4::WAVEFORM, w);
      osc.process(1000, ev);
      for (int v = 0; v < 4; ++v)
        whole[split][v] = osc.output(v, 1000);
    }
    for (int v = 0; v < 4; ++v) {
      Hash a, b;
      a.add(whole[0][v].data(), 1000);
      b.add(whole[1][v].data(), 1000);
      EXPECT_EQ(a.value(), b.value()) << "waveform " << w << " voice " << v;
    }
  }
  for (std::int32_t w = 0; w <= 5; ++w) {
    Hash hashes[2];
    for (int split = 0; split < 2; ++split) {
      CtrlOsc osc(1000);
      Lcg lcg;
      for (int i = 0; i < 1000; ++i) {
        osc.buffer(oc::FREQ)[i] = i < 500 ? 0.01f : 0.01f + 0.2f * lcg.next();
        osc.buffer(oc::PHASE)[i] = i % 300 < 150 ? 0.0f : 0.3f;
        osc.buffer(oc::TRIGGER)[i] = i % 401 == 400 ? 1.0f : 0.0f;
      }
      EventList ev;
      ev.value(0, oc::WAVEFORM, w);
      if (split)
        for (std::int32_t t : splits)
          ev.value(t, oc::WAVEFORM, w);
      osc.process(1000, ev);
      hashes[split].add(osc.buffer(oc::OUT), 1000);
    }
    EXPECT_EQ(hashes[0].value(), hashes[1].value()) << "waveform " << w;
  }
}

// Compared as text, so a mismatch prints the new hash in the literal's own form. Changing any
// input in renderOsc4 calls for a new figure.
TEST(BitIdentity, FourVoiceOscillator) { EXPECT_EQ("0xae57118fa860f23b", hex(renderOsc4())); }

TEST(BitIdentity, ControlOscillator) { EXPECT_EQ("0xb8887ed3b96180f9", hex(renderCtrl())); }

} // namespace
