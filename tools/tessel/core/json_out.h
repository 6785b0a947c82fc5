// Machine-readable output. Descriptions and file names come from files the user did not write,
// so text that is not valid UTF-8 is shown with U+FFFD instead of stopping the program.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tessel::cli {

template <class Json> std::string jsonText(const Json& j) {
  return j.dump(2, ' ', false, Json::error_handler_t::replace);
}

} // namespace tessel::cli
