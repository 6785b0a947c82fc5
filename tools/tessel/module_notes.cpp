#include "module_notes.h"

#include <map>
#include <vector>

namespace tessel::cli {

namespace {

struct PinNote {
  int first, last, step; // the pins first, first + step, ... up to last
  const char* text;
};

struct Notes {
  const char* sentence;
  std::vector<PinNote> pins;
};

const std::map<std::string, Notes>& notes() {
  static const std::map<std::string, Notes> all = {
      {"QEL Kbm Load",
       {"Reads a keyboard-mapping file (.kbm) when Activate is set, and puts its header and up "
        "to 36 key mappings on its pins.",
        {{0, 0, 1, "the file to read; kept with the patch"},
         {1, 1, 1, "the same file name, passed on to the patch"},
         {2, 2, 1, "keys in one repetition of the map, 0 or more"},
         {3, 3, 1, "first MIDI note the map covers, 0 to 127"},
         {4, 4, 1, "MIDI note that sounds the reference frequency, 0 to 127"},
         {5, 5, 1, "Hz"},
         {6, 6, 1, "set to true to read the file"},
         {7, 7, 1, "the scale degree one repetition spans (its octave), 0 to 36"},
         {8, 43, 1, "scale degree of this key of the map, 0 to 36"},
         {44, 44, 1, "true when the file maps keys"},
         {45, 80, 1, "true when this key is mapped, false for an x"}}}},
      {"QEL Scala Load",
       {"Reads a Scala scale file (.scl) when Activate is set, and puts its intervals, "
        "converted to cents, on its pins.",
        {{0, 0, 1, "the file to read; kept with the patch"},
         {1, 1, 1, "the same file name, passed on to the patch"},
         {2, 2, 1, "the number of intervals the file declares"},
         {3, 3, 1, "cents; the scale's last interval, its period (1200 for an octave)"},
         {4, 4, 1, "set to true to read the file"},
         {5, 39, 1, "cents"}}}},
      {"QEL Audio Osc 4",
       {"Four band-limited oscillator voices that share one waveform, reset, Fourier limit and "
        "waveform stretch, each with its own frequency, phase and output.",
        {{0, 0, 1, "0.5 or more resets all four voices"},
         {1, 1, 1, "shared by the four voices"},
         {2, 11, 3, "about -0.5 to 0.5; saw and square overshoot to 0.59 at their jumps"},
         {3, 12, 3, "kHz (1.0 is 1 kHz); sounds from 0.0001 to 0.46 times the sample rate"},
         {4, 13, 3, "cycles, taken from the running phase: 0.25 delays by a quarter cycle"},
         {14, 14, 1,
          "share of the partials: 0.1 all that fit below the band limit, 0 the "
          "fundamental only"},
         {15, 15, 1, "waveform cycles per period over 10: 0.1 one, 0.2 two (hard sync)"},
         {16, 16, 1, "a static 0 lets the module sleep; other values or a signal keep it awake"}}}},
      {"QEL Ctrl Osc",
       {"One oscillator whose triangle, saw, ramp and square are counted out in whole samples, "
        "so every cycle reaches both extremes; with amplitude, phase input and reset.",
        {{0, 0, 1, "0.5 or more resets the phase"},
         {1, 1, 1,
          "tens of kHz: 1.0 is 10 kHz, 0.0001 is 1 Hz; silent above 0.46 times the "
          "sample rate"},
         {2, 2, 1, "cycles, taken from the running phase"},
         {3, 3, 1, "factor on the waveform: the output peaks at 0.5 times Amp"},
         {5, 5, 1, "-0.5 to 0.5 times Amp"}}}},
      {"QEL Crossfade",
       {"Fades from A to B as Mix goes from 0 to 0.1.",
        {{0, 0, 1, "the output at Mix 0"},
         {1, 1, 1, "the output at Mix 0.1"},
         {2, 2, 1, "0 (or less) gives A, 0.1 (or more) gives B, linear between"}}}},
      {"QEL Power",
       {"Raises a to the power b, both read in tenths: Out = 0.1 times (10a) to the power (10b).",
        {{0, 0, 1, "the base over 10: 0.1 is 1; below 0 counts as 0"},
         {1, 1, 1, "the exponent over 10: 0.1 is 1"}}}},
      {"QEL Three Mult",
       {"Multiplies three signals read in tenths: three inputs of 0.1 give 0.1.",
        {{0, 2, 1, "0.1 is the neutral 1"}, {3, 3, 1, "100 times the product of the three"}}}},
      {"QEL Sample Selector",
       {"Samples and holds: keeps every N-th sample of its input and holds it for N samples.",
        {{0, 0, 1, "the signal; while it is static the output is 0"},
         {1, 1, 1, "N, in samples, rounded to a whole number; below 1 counts as 1"}}}},
      {"QEL Quantizer",
       {"Rounds every sample to the nearest multiple of a tenth of Step Size.",
        {{1, 1, 1, "not read: the step comes from the control-rate Step Size"},
         {3, 3, 1, "the grid is Step Size over 10; 0 passes the signal unchanged"}}}},
      {"QEL Streaming",
       {"Silence that the host sees as streaming, so the modules connected to it keep computing "
        "at audio rate.",
        {{0, 0, 1, "always 0, always streaming"}}}},
      {"QEL Int Adder", {"Adds two integers: C = A + B, wrapping on overflow.", {}}},
      {"QEL Int Mult", {"Multiplies two integers: C = A times B, wrapping on overflow.", {}}},
      {"QEL Float Adder",
       {"Adds two numbers: C = A + B; a sum that is not a number is not sent.", {}}},
      {"QEL Float Mult", {"Multiplies two numbers: C = A times B.", {}}},
      {"QEL Float Power",
       {"Raises A to the power B, a negative A counting as 0.",
        {{0, 0, 1, "the base; below 0 counts as 0"}, {1, 1, 1, "the exponent"}}}},
      {"QEL Bool AND Gate", {"True when a and b are both true.", {}}},
      {"QEL Bool OR Gate", {"True when a or b is true.", {}}},
      {"QEL Float Switch",
       {"Passes on Value (TRUE) while Switch is true and Value (FALSE) otherwise.", {}}},
      {"QEL Gui Float Add",
       {"Keeps C = A + B on the user interface in both directions: setting C sets A to C - B.",
        {}}},
      {"QEL Gui Bool Inverter",
       {"Keeps B the opposite of A on the user interface, in both directions.", {}}},
  };
  return all;
}

} // namespace

std::string moduleSentence(const std::string& id) {
  auto it = notes().find(id);
  return it == notes().end() ? std::string() : it->second.sentence;
}

std::string pinNote(const std::string& id, int pinId) {
  auto it = notes().find(id);
  if (it == notes().end()) return {};
  for (const auto& n : it->second.pins)
    if (pinId >= n.first && pinId <= n.last && (pinId - n.first) % n.step == 0) return n.text;
  return {};
}

} // namespace tessel::cli
