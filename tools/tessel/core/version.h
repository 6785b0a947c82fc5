// The program's version: what `tessel --version` prints and every JSON document it writes names.
#pragma once

namespace tessel::cli {

const char* toolVersion();

} // namespace tessel::cli
