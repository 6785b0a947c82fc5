/*
 * Hands out the TESSEL_VERSION macro as a C string.
 */
#include "core/version.h"

namespace tessel::cli {

const char* toolVersion() { return TESSEL_VERSION; }

} // namespace tessel::cli
