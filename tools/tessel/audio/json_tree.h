// A JSON text read into a tree that keeps its objects' keys in the order written, in time linear
// in the text: the parser's own callback path scans an object or an array for each value that
// ends in it, which a file of many small objects makes quadratic.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace tessel::cli {

// The text as a tree, with comments taken as white space. A key written twice keeps its first
// place and its last value. Throws UserError: "not valid JSON: " and the parser's words, or,
// past `maxDepth` containers, that the text nests deeper. `steps`, when given, counts the
// reader's work (each value, key and look-up), so that tests can bound it by the text's size.
nlohmann::ordered_json readJsonTree(const std::string& text, int maxDepth,
                                    std::size_t* steps = nullptr);

} // namespace tessel::cli
