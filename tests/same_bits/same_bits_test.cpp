// Every audio-side deliverable gives, on this build, the output bits its scenarios record: the
// same hashes that the WebAssembly build is checked against (tests/wasm/).
#include "same_bits.h"
#include "test_support.h"

#include <fstream>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

using namespace tessel;

namespace {

std::vector<std::string> audioDeliverables() {
  std::vector<std::string> out;
  for (const test::Deliverable& d : test::manifest())
    if (d.kind == "audio") out.push_back(d.name);
  return out;
}

nlohmann::json scenarios(const std::string& name) {
  std::ifstream in(std::string(TESSEL_MODULES_DIR) + "/" + name + "/same_bits.json");
  if (!in) return nullptr;
  return nlohmann::json::parse(in);
}

class SameBits : public testing::TestWithParam<std::string> {};

TEST_P(SameBits, ScenariosGiveTheRecordedHashes) {
  const std::string name = GetParam();
  const nlohmann::json file = scenarios(name);
  ASSERT_TRUE(file.is_object()) << "modules/" << name << "/same_bits.json is missing";
  ASSERT_GE(file["scenarios"].size(), 4u) << name;
  host::Library lib(test::plugin(name));
  const host::Description d =
      host::parseDescription(host::readDescriptionBytes(lib.path().string()));
  for (const nlohmann::json& s : file["scenarios"]) {
    const test::SameBitsResult r = test::runScenario(lib, d, file, s);
    EXPECT_EQ(test::hashText(r.hash), s.value("hash", std::string()))
        << name << " scenario " << s["name"] << " (" << r.blocksRun << " blocks run)";
    if (s.value("sleeps", false)) {
      EXPECT_TRUE(r.asleep) << name << " " << s["name"];
    }
  }
}

#if defined(__SSE__)
// The flush-to-zero and denormals-are-zero modes on, as some hosts' and browsers' audio threads
// run (Chromium's AudioWorklet in some releases): the bits stay the recorded ones.
class FlushingSubnormals {
public:
  FlushingSubnormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }
  ~FlushingSubnormals() { _mm_setcsr(saved_); }
  FlushingSubnormals(const FlushingSubnormals&) = delete;
  FlushingSubnormals& operator=(const FlushingSubnormals&) = delete;

private:
  unsigned saved_;
};

TEST_P(SameBits, ScenariosGiveTheRecordedHashesOnAThreadThatFlushesSubnormals) {
  const std::string name = GetParam();
  const nlohmann::json file = scenarios(name);
  ASSERT_TRUE(file.is_object()) << "modules/" << name << "/same_bits.json is missing";
  host::Library lib(test::plugin(name));
  const host::Description d =
      host::parseDescription(host::readDescriptionBytes(lib.path().string()));
  for (const nlohmann::json& s : file["scenarios"]) {
    test::SameBitsResult r;
    {
      FlushingSubnormals flushing;
      r = test::runScenario(lib, d, file, s);
    }
    EXPECT_EQ(test::hashText(r.hash), s.value("hash", std::string()))
        << name << " scenario " << s["name"];
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(Deliverables, SameBits, testing::ValuesIn(audioDeliverables()),
                         [](const auto& info) { return info.param; });

// The generator's first numbers, as docs/same-bits.md defines them; the node tests check the
// same figures.
TEST(SameBitsRng, FollowsTheWrittenRules) {
  test::SameBitsRng rng(1);
  EXPECT_EQ(rng.next(), 0xa087eaf3u);
  EXPECT_EQ(rng.next(), 0x00b349c9u);
  test::SameBitsRng draws(7);
  EXPECT_EQ(draws.integer(-8, 8), 8);
  EXPECT_EQ(draws.uniform(-1.0f, 1.0f), -0.876083493232727f);
}

} // namespace
