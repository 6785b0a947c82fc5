// Machine-readable output. Descriptions and file names come from files the user did not write,
// so text that is not valid UTF-8 is shown with U+FFFD instead of stopping the program.
#pragma once

#include "core/version.h"
#include "description.h"

#include <nlohmann/json.hpp>

#include <string>

namespace tessel::cli {

template <class Json> std::string jsonText(const Json& j) {
  return j.dump(2, ' ', false, Json::error_handler_t::replace);
}

// A document the program prints, an object, with the version of the program that wrote it, so
// that a report kept or passed on says which tessel made it.
template <class Json> std::string documentText(const Json& body) {
  Json j = Json::object();
  j["tesselVersion"] = toolVersion();
  for (auto it = body.begin(); it != body.end(); ++it)
    j[it.key()] = it.value();
  return jsonText(j);
}

// A pin as `info --json` and the catalog show it: the description's words, the default as
// written, the choices of an enum.
template <class Json> Json pinJson(const host::PinInfo& p) {
  Json j = {{"id", p.id},
            {"name", p.name},
            {"direction", host::directionText(p)},
            {"datatype", host::datatypeText(p)},
            {"rate", host::isAudio(p) ? "audio" : "control"}};
  if (p.hasDefault) j["default"] = p.defaultValue;
  if (!p.metadata.empty()) {
    Json c = Json::array();
    for (const auto& ch : host::choices(p))
      c.push_back({{"label", ch.label}, {"value", ch.value}});
    j["choices"] = c;
  }
  if (p.isFilename) j["isFilename"] = true;
  if (p.parameterId) j["parameterId"] = *p.parameterId;
  if (p.isPrivate) j["private"] = true;
  return j;
}

} // namespace tessel::cli
