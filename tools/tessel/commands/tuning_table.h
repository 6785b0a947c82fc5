// What a scale and a keyboard map play: the pitch of every MIDI note, as Scala defines it, from
// the values the two loaders put on their pins.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessel::cli {

struct Scale {
  int count = 0;             // intervals in one period
  std::vector<double> cents; // degree 1 to count, the last one the period
};

struct KeyMap {
  int size = 0; // keys in one repetition; 0 maps every key to the next degree
  int middle = 60, reference = 60;
  double frequency = 261.6255653005986; // middle C when A above it is 440 Hz
  int octaveDegree = 0;                 // degrees one repetition spans
  std::vector<std::optional<int>> keys; // degree of each key of the map, or unmapped
};

struct Note {
  int key;
  std::optional<int> degree; // none: the key is unmapped
  double cents = 0;          // from the reference key
  double hz = 0;
};

// Every key 0 to 127; throws UserError when the reference key has no pitch.
std::vector<Note> noteTable(const Scale& s, const KeyMap& m);

} // namespace tessel::cli
