// Every audio-side deliverable, driven from its description through the states a patch takes it
// through (awake, inputs changing, streaming stopped, counting down, asleep, woken), allocates
// no watched call in processBlock (heap, locks, waits, sleeps, I/O, threads) and writes nothing
// outside the block.
#include "pin_value.h"
#include "rt_watch.h"
#include "test_support.h"

#include <cmath>
#include <vector>

using namespace tessel;
using host::EventList;

namespace {

std::vector<test::Deliverable> audioDeliverables() {
  std::vector<test::Deliverable> out;
  for (const auto& d : test::manifest())
    if (d.kind == "audio") out.push_back(d);
  return out;
}

// The k-th test value of a control input: its default first, then values of its type that move
// it (every choice of an enum, both bools, a NaN for floats).
void addValue(EventList& e, std::int32_t time, const host::PinInfo& p, int k) {
  if (p.datatype == host::Datatype::Bool) {
    e.value(time, p.id, k % 2 == 1);
  } else if (p.datatype == host::Datatype::Float) {
    const float values[] = {host::defaultValue(p).f, 2.5f, NAN, -0.25f};
    e.value(time, p.id, values[k % 4]);
  } else if (p.datatype == host::Datatype::Enum) {
    std::vector<host::Choice> c = host::choices(p);
    e.value(time, p.id, c.empty() ? std::int32_t(k) : c[std::size_t(k) % c.size()].value);
  } else if (p.datatype == host::Datatype::Int) {
    e.value(time, p.id, std::int32_t(k * 3 - 1));
  }
}

class Realtime : public testing::TestWithParam<test::Deliverable> {};

TEST_P(Realtime, ProcessBlockMakesNoWatchedCallAndStaysInItsSpan) {
  const test::Deliverable& m = GetParam();
  host::Description d =
      host::parseDescription(host::readDescriptionBytes(test::plugin(m.name).string()));
  std::vector<std::int32_t> audio;
  std::vector<const host::PinInfo*> audioIn, controlIn;
  for (const auto& p : d.pins) {
    if (p.audioRate()) audio.push_back(p.id);
    if (p.audioRate() && host::isInput(p)) audioIn.push_back(&p);
    if (!p.audioRate() && host::isInput(p)) controlIn.push_back(&p);
  }
  test::ModuleRig rig(m.name, host::toUtf16(m.identifier), audio);
  rig.host.record = false;
  ASSERT_TRUE(host::RtWatch::available());
  // The build's plug-ins carry their symbols, so nothing in them goes unseen but, in a Windows
  // DLL, the system calls it would make without ntdll.
  std::string unseen;
  ASSERT_TRUE(host::RtWatch::watch(rig.lib.path(), unseen));
#if defined(_WIN32)
  EXPECT_EQ("system calls the DLL makes itself, past ntdll, go unseen, and so does RtlFreeHeap "
            "reached but through the DLL's imports and GetProcAddress",
            unseen);
#else
  EXPECT_EQ("", unseen);
#endif

  EventList start, stop;
  start.initialUpdate(0);
  for (const auto* p : controlIn)
    addValue(start, 0, *p, 0);
  for (const auto* p : audioIn)
    start.streaming(0, p->id, true);
  for (const auto* p : audioIn)
    stop.streaming(17, p->id, false);
  std::vector<EventList> changes(6);
  for (int k = 0; k < 6; ++k) {
    for (const auto* p : controlIn) {
      addValue(changes[std::size_t(k)], 5, *p, k + 1);
      addValue(changes[std::size_t(k)], 9, *p, k + 2);
    }
    changes[std::size_t(k)].initialUpdate(30);
  }

  std::uint32_t noise = 5;
  auto fillInputs = [&] {
    for (const auto* p : audioIn) {
      float* b = rig.buffer(p->id);
      for (int i = 0; i < 4096; ++i) {
        noise = noise * 1664525u + 1013904223u;
        b[i] = static_cast<float>(static_cast<std::int32_t>(noise)) * 0x1p-31f;
      }
    }
  };
  bool inSpan = true;
  host::RtTally calls;
  int blocks = 0;
  auto block = [&](int count, const EventList* events) {
    fillInputs();
    host::RtWatch::runArmed(calls, {blocks++, count}, [&] { rig.process(count, events); });
    inSpan = inSpan && rig.guardsIntact();
  };
  {
    block(1024, &start);
    block(64, nullptr);
    for (const auto& change : changes)
      block(64, &change);
    block(64, &stop);
    for (int i = 0; i < 3; ++i)
      block(64, nullptr);
    block(256, &changes[0]);
    block(4096, &start);
  }
  EXPECT_EQ("", calls.describe("processBlock"));
  EXPECT_TRUE(inSpan);
  EXPECT_GT(rig.host.unrecorded, 0) << "the module told the host nothing";
}

INSTANTIATE_TEST_SUITE_P(Built, Realtime, testing::ValuesIn(audioDeliverables()),
                         [](const testing::TestParamInfo<test::Deliverable>& info) {
                           return info.param.name;
                         });

} // namespace
