// What an oscillator instance costs on the heap, counted as the runtime counts it around the
// factory's makeInstance: the tables that audio_osc4 builds are the library's, not the
// instance's.
#include "heap_in_use.h"
#include "osc_rigs.h"

#include <memory>

using namespace osc_test;
using namespace tessel;

namespace {

// Heap bytes that the nth instance made by the factory holds while it lives (n counted from 1),
// with the earlier ones still alive.
std::size_t bytesOfInstance(const host::Library& lib, const std::u16string& id, int n) {
  host::AudioHost h;
  std::vector<std::unique_ptr<host::AudioInstance>> earlier;
  for (int i = 1; i < n; ++i)
    earlier.push_back(std::make_unique<host::AudioInstance>(lib, id, h));
  void* object = nullptr;
  const std::size_t before = heapInUse();
  const std::int32_t r =
      lib.factory()->makeInstance(id.c_str(), MP_SUB_TYPE_PROCESSOR, &h, &object);
  const std::size_t after = heapInUse();
  EXPECT_EQ(mp::MP_RESULT_OK, r);
  if (object) static_cast<mp::IMpUnknown*>(object)->release();
  return after > before ? after - before : 0;
}

TEST(InstanceMemory, TheCountSeesBlocksAllocatedOnTheHeap) {
  const std::size_t before = heapInUse();
  auto block = std::make_unique<char[]>(100000);
  const std::size_t after = heapInUse();
  EXPECT_GE(after - before, 100000u) << "without it, a small count below proves nothing";
}

struct Budget {
  const char* deliverable;
  const char16_t* id;
  int nth;
  std::size_t limit;
};

class OscillatorMemory : public testing::TestWithParam<Budget> {};

// 64 KB beyond what the library shares: the first instance as much as the second, since the
// tables are built while the library loads.
TEST_P(OscillatorMemory, AnInstanceStaysWithinItsBudget) {
  const Budget& b = GetParam();
  host::Library lib(test::plugin(b.deliverable));
  const std::size_t bytes = bytesOfInstance(lib, b.id, b.nth);
  EXPECT_LT(bytes, b.limit) << b.deliverable << " instance " << b.nth << " holds " << bytes
                            << " bytes";
  EXPECT_GT(bytes, 0u) << "an instance holds its pins and state";
}

INSTANTIATE_TEST_SUITE_P(Oscillators, OscillatorMemory,
                         testing::Values(Budget{"audio_osc4", u"QEL Audio Osc 4", 1, 64 * 1024},
                                         Budget{"audio_osc4", u"QEL Audio Osc 4", 2, 64 * 1024},
                                         Budget{"osc_ctrl", u"QEL Ctrl Osc", 2, 64 * 1024}),
                         [](const testing::TestParamInfo<Budget>& info) {
                           return std::string(info.param.deliverable) + "_instance_" +
                                  std::to_string(info.param.nth);
                         });

// The shared tables outlive every instance: one made after the first is gone plays the same
// bits as the first did, every waveform.
TEST(InstanceMemory, TablesOutliveTheInstancesThatReadThem) {
  for (std::int32_t w = a4::SINE; w <= a4::SQUARE; ++w) {
    SCOPED_TRACE(w);
    std::vector<float> first, later;
    {
      Osc4 osc;
      osc.fill(a4::FOURIER, 0.07f);
      osc.start(1024, w);
      first = osc.output(0, 1024);
    }
    Osc4 osc;
    osc.fill(a4::FOURIER, 0.07f);
    osc.start(1024, w);
    later = osc.output(0, 1024);
    ASSERT_EQ(first.size(), later.size());
    for (std::size_t i = 0; i < first.size(); ++i)
      ASSERT_EQ(bitsOf(first[i]), bitsOf(later[i])) << i;
  }
}

} // namespace
