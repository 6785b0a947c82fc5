#include "test_support.h"

#include <algorithm>
#include <cstring>

namespace tessel::test {

const char* libraryExtension() {
#if defined(_WIN32)
  return ".dll";
#else
  return ".so";
#endif
}

std::filesystem::path fixture(const std::string& name) {
  return host::executableDir().parent_path() / "fixtures" / (name + libraryExtension());
}

std::filesystem::path plugin(const std::string& name) {
  return host::executableDir().parent_path() / "plugins" / (name + libraryExtension());
}

std::vector<std::filesystem::path> builtPlugins() {
  std::vector<std::filesystem::path> out;
  auto dir = host::executableDir().parent_path() / "plugins";
  if (std::filesystem::is_directory(dir))
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == libraryExtension()) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Seen> decode(const std::vector<host::HostMessage>& messages) {
  std::vector<Seen> out;
  for (const auto& m : messages) {
    Seen s;
    s.block = m.block;
    s.position = m.position;
    s.pinId = m.pinId;
    s.message = m;
    if (m.kind == host::HostMessage::Sleep) {
      s.kind = Seen::Sleep;
    } else if (m.kind == host::HostMessage::Streaming) {
      s.kind = Seen::Streaming;
    } else if (m.pinId == probe::PIN_TRACE && m.bytes.size() == sizeof(probe::TraceRecord)) {
      s.kind = Seen::Trace;
      std::memcpy(&s.trace, m.bytes.data(), sizeof s.trace);
    } else {
      s.kind = Seen::Value;
    }
    out.push_back(s);
  }
  return out;
}

std::vector<probe::TraceRecord> traces(const std::vector<host::HostMessage>& messages,
                                       std::int32_t kind) {
  std::vector<probe::TraceRecord> out;
  for (const auto& s : decode(messages))
    if (s.kind == Seen::Trace && (kind == 0 || s.trace.kind == kind)) out.push_back(s.trace);
  return out;
}

ProbeRig::ProbeRig(const std::string& fixtureName, int bufferSize)
    : lib(fixture(fixtureName)), probe(lib, u"QEL Test Probe", host),
      in(static_cast<std::size_t>(bufferSize), 0.0f), in2(in), out(in) {
  probe.attach(probe::PIN_IN, in.data());
  probe.attach(probe::PIN_IN2, in2.data());
  probe.attach(probe::PIN_OUT, out.data());
}

void ProbeRig::command(std::int32_t cmd, int count, std::int32_t time) {
  host::EventList ev;
  ev.value(time, probe::PIN_COMMAND, cmd);
  probe.process(count, ev);
}

} // namespace tessel::test
