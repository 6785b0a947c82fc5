// The streaming indicator as the host drives it: silence declared streaming, never a sleep
// request once it has handled events, and a downstream module kept streaming through the
// host's wiring.
#include "test_support.h"

#include <algorithm>

using namespace tessel;
using host::EventList;
using host::HostMessage;

namespace {

constexpr std::int32_t OUT = 0;
// No pin has this id; the host's events still reach the module's onPinsChanged.
constexpr std::int32_t NO_PIN = 1;

struct Rig : test::ModuleRig {
  Rig() : ModuleRig("streaming", u"QEL Streaming", {OUT}) {}
  // One block; everything the module told the host during it.
  std::vector<HostMessage> run(int count, const EventList* events = nullptr) {
    fill(OUT, 5.0f);
    process(count, events);
    EXPECT_TRUE(guardsIntact());
    return host.take();
  }
  bool holds(int from, int to, float v) {
    return std::all_of(buffer(OUT) + from, buffer(OUT) + to, [v](float x) { return x == v; });
  }
};

bool sleeps(const std::vector<HostMessage>& messages) {
  return std::any_of(messages.begin(), messages.end(),
                     [](const HostMessage& m) { return m.kind == HostMessage::Sleep; });
}

void expectDeclared(const std::vector<HostMessage>& messages, std::int32_t position) {
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ(HostMessage::Streaming, messages[0].kind);
  EXPECT_EQ(OUT, messages[0].pinId);
  EXPECT_EQ(position, messages[0].position);
  EXPECT_TRUE(messages[0].streaming);
}

TEST(Streaming, BeforeItsFirstEventsItWritesNothing) {
  // A new instance is the base's: no events, so the pre-sleep routine asks to sleep.
  Rig fresh;
  auto messages = fresh.run(64);
  EXPECT_TRUE(fresh.holds(0, 64, 5.0f));
  ASSERT_EQ(1u, messages.size());
  EXPECT_TRUE(sleeps(messages));

  // The initial update declares the output streaming, which keeps it awake, but the routine is
  // still the idle one.
  Rig r;
  EventList update;
  update.initialUpdate(7);
  expectDeclared(r.run(64, &update), 7);
  EXPECT_TRUE(r.holds(0, 64, 5.0f));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(r.run(64).empty());
    EXPECT_TRUE(r.holds(0, 64, 5.0f));
  }
}

TEST(Streaming, SilenceDeclaredStreamingFromTheFirstEventsOn) {
  const struct {
    const char* what;
    void (*add)(EventList&, std::int32_t);
  } triggers[] = {
      {"value event", [](EventList& e, std::int32_t t) { e.value(t, NO_PIN, 1.0f); }},
      {"streaming event", [](EventList& e, std::int32_t t) { e.streaming(t, NO_PIN, true); }},
      {"with the initial update",
       [](EventList& e, std::int32_t t) { e.initialUpdate(t).value(t, NO_PIN, std::int32_t{3}); }},
  };
  for (const auto& trigger : triggers) {
    SCOPED_TRACE(trigger.what);
    Rig r;
    EventList first;
    trigger.add(first, 10);
    auto messages = r.run(64, &first);
    ASSERT_FALSE(messages.empty());
    for (const auto& m : messages) {
      EXPECT_EQ(HostMessage::Streaming, m.kind);
      EXPECT_EQ(10, m.position);
      EXPECT_TRUE(m.streaming);
    }
    EXPECT_TRUE(r.holds(0, 10, 5.0f)) << "nothing before the events";
    EXPECT_TRUE(r.holds(10, 64, 0.0f));

    // Block after block, of any length: zeros in every sample, and nothing more to tell.
    for (int count : {64, 1, 7, 333, 4096, 64}) {
      SCOPED_TRACE(count);
      EXPECT_TRUE(r.run(count).empty());
      EXPECT_TRUE(r.holds(0, count, 0.0f));
    }
    // Later events: the host is told the state again at their time stamp.
    EventList later;
    trigger.add(later, 30);
    auto again = r.run(40, &later);
    ASSERT_FALSE(again.empty());
    for (const auto& m : again)
      EXPECT_EQ(30, m.position);
    EXPECT_FALSE(sleeps(again));
    EXPECT_TRUE(r.holds(0, 40, 0.0f));
  }
}

// The host's part in a patch: Streaming's output feeds input A of a crossfade, whose output
// streams while any of its inputs streams. The wire is one buffer, and every streaming state
// Streaming declares reaches A as a streaming event at the same position.
struct Patch {
  static constexpr int n = 64;
  host::AudioHost sourceHost, fadeHost;
  host::Library sourceLib{test::plugin("streaming")};
  host::Library fadeLib{test::plugin("crossfade")};
  host::AudioInstance source{sourceLib, u"QEL Streaming", sourceHost};
  host::AudioInstance fade{fadeLib, u"QEL Crossfade", fadeHost};
  // B and Mix are unconnected: static, at their defaults.
  std::vector<float> wire = std::vector<float>(n, 5.0f), b = std::vector<float>(n, -1.0f),
                     mix = std::vector<float>(n, 0.0f), out = std::vector<float>(n, 0.0f);

  Patch() {
    source.attach(OUT, wire.data());
    fade.attach(0, wire.data());
    fade.attach(1, b.data());
    fade.attach(2, mix.data());
    fade.attach(3, out.data());
  }
  // One block: the source, then the crossfade with the source's declared states passed on.
  std::vector<HostMessage> block(const EventList* sourceEvents, bool fadeInitialUpdate = false) {
    source.process(n, sourceEvents);
    EventList passed;
    if (fadeInitialUpdate) passed.initialUpdate(0);
    for (const auto& m : sourceHost.take())
      if (m.kind == HostMessage::Streaming) passed.streaming(m.position, 0, m.streaming);
    fade.process(n, passed);
    return fadeHost.take();
  }
};

TEST(Streaming, KeepsADownstreamCrossfadeStreaming) {
  Patch p;
  EventList start;
  start.initialUpdate(20).value(20, NO_PIN, 0.0f);
  auto first = p.block(&start, true);
  EXPECT_FALSE(sleeps(first));
  ASSERT_FALSE(first.empty());
  for (const auto& m : first) {
    EXPECT_EQ(HostMessage::Streaming, m.kind);
    EXPECT_EQ(3, m.pinId);
    EXPECT_TRUE(m.streaming) << "the crossfade's output streams";
  }
  EXPECT_EQ(20, first.back().position) << "from where Streaming's state reaches it";
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(p.block(nullptr).empty()) << "no sleep, no change of state";
    EXPECT_TRUE(std::all_of(p.wire.begin(), p.wire.end(), [](float x) { return x == 0.0f; }));
  }

  // Without the source's state the same crossfade stops streaming and sleeps after one more
  // block.
  p.fadeHost.take();
  EventList unplugged;
  unplugged.streaming(0, 0, false);
  p.fade.process(Patch::n, unplugged);
  auto last = p.fadeHost.take();
  ASSERT_EQ(2u, last.size());
  EXPECT_EQ(HostMessage::Streaming, last[0].kind);
  EXPECT_FALSE(last[0].streaming);
  EXPECT_EQ(HostMessage::Sleep, last[1].kind);
}

} // namespace
