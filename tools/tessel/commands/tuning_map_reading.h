// A keyboard map read again line by line with the loader's own parsing, to say what the loader
// could not read: a header that ends early reads its missing values as 0. The loader itself says
// nothing of this; its outputs stay what they are.
#pragma once

#include <string>
#include <vector>

namespace tessel::cli {

// What the loader reads as 0 because the file ends before the map's header does; empty when the
// header is whole.
std::vector<std::string> mapReadingNotes(const std::string& file);

} // namespace tessel::cli
