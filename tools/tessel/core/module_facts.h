// What the tool knows of some modules beyond their descriptions: which input sets an
// oscillator output's frequency, in what unit, and the highest frequency it plays (the plot marks
// it; a render above it gets a note), and why a module may be silent by design. A small table
// keyed by identifier, written from the modules' own documentation; modules not in it get the
// plain notes.
#pragma once

#include <string>
#include <vector>

namespace tessel::cli {

struct Voice {
  int output, frequency; // pin ids
};

struct ModuleFacts {
  const char* id;
  std::vector<Voice> voices;
  double hzPerUnit = 0;  // a frequency input of 1 is this many Hz
  double limitShare = 0; // the highest frequency played, over the sample rate
  double lowestHz = 0;   // below it the output is 0
  // The input whose static 0 lets the module sleep at once (-1: none), and the value that keeps
  // it awake.
  int sleepPin = -1;
  const char* awake = "";
  // Why an output may be 0 by design, "" when it has no such reason.
  const char* silentWhy = "";
};

// Null when the table does not know the identifier.
const ModuleFacts* moduleFacts(const std::string& id);

// The voice whose output this is; null when there is none.
const Voice* voiceOf(const ModuleFacts& f, int outputPin);

} // namespace tessel::cli
