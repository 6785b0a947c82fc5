// Text from a plug-in or a file made fit for where it goes: a terminal, or an XML document.
// JSON goes through nlohmann-json's own escaping (json_out.h). Each takes any bytes: what is not
// UTF-8 becomes U+FFFD first.
#pragma once

#include <string>

namespace tessel::cli {

// For a terminal: the control characters (C0 but the tab and the line end, DEL, C1) shown as
// \x1b or \u009b, so that no text a plug-in or a file holds can move the cursor, set the title
// or clear the screen. `oneLine` shows the line end as \n too, for a line of a report.
std::string terminalText(const std::string& raw, bool oneLine = false);

// For XML 1.0 attribute values and element content: the markup characters and the line end as
// references, and every character XML 1.0 has no place for (C0 controls but the tab and the
// line end, U+FFFE, U+FFFF) as U+FFFD.
std::string xmlText(const std::string& raw);

} // namespace tessel::cli
