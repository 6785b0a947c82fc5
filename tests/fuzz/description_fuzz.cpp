// Fuzzes the description reader: any bytes are checked and parsed without fault, a description
// that keeps every rule parses, and parsing is exactly the content the rules looked at.
#include "description.h"
#include "fuzz_check.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto problems = tessel::host::checkDescription(bytes);
  try {
    const tessel::host::Description d = tessel::host::parseDescription(bytes);
    if (d.bytes != bytes) fuzz::broken("the description keeps its bytes");
    if (problems.empty()) {
      if (d.hasGui == d.hasAudio) fuzz::broken("a sound description has one side");
      for (std::size_t i = 0; i < d.pins.size(); ++i) {
        const tessel::host::PinInfo& p = d.pins[i];
        if (p.id != static_cast<int>(i)) fuzz::broken("a sound description numbers its pins");
        if (p.direction == tessel::host::Direction::Unknown ||
            p.datatype == tessel::host::Datatype::Unknown || p.rate == tessel::host::Rate::Unknown)
          fuzz::broken("a sound description's pins have known words");
      }
    }
  } catch (const std::runtime_error&) {
    if (problems.empty()) fuzz::broken("a description with no problems parses");
  }
  return 0;
}
