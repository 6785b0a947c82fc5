// The patch reader on the largest patch it takes, 16 MiB, in the shapes that cost it most: many
// small objects, many keys in one object, one key written again and again, real changes. The
// time grows with the size alone.
#include "audio/patch_file.h"
#include "core/inputs.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr std::size_t SIZE = std::size_t(16) << 20;

// A patch of one module and then `item(i)` until the text is SIZE bytes long.
template <class Item> std::string patchOf(const char* open, const char* close, Item item) {
  std::string text =
      std::string(R"({"modules": {"a": {"plugin": "tool_gain"}}, "seconds": 2, )") + open;
  const std::size_t end = SIZE - std::char_traits<char>::length(close);
  for (std::size_t i = 0;; ++i) {
    std::string next = (i ? "," : "") + item(i);
    if (text.size() + next.size() > end) break;
    text += next;
  }
  return text + close;
}

void readAll(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(tessel::cli::readPatch(text));
    } catch (const tessel::cli::UserError&) {
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void EmptyObjects(benchmark::State& state) {
  static const std::string text =
      patchOf(R"("changes": [)", "]}", [](std::size_t) { return std::string("{}"); });
  readAll(state, text);
}

void KeysOfOneObject(benchmark::State& state) {
  static const std::string text = patchOf(
      R"("extra": {)", "}}", [](std::size_t i) { return "\"k" + std::to_string(i) + "\":0"; });
  readAll(state, text);
}

void OneKeyAgain(benchmark::State& state) {
  static const std::string text =
      patchOf("", "}", [](std::size_t i) { return "\"seed\":" + std::to_string(i % 10); });
  readAll(state, text);
}

void Changes(benchmark::State& state) {
  static const std::string text = patchOf(R"("changes": [)", "]}", [](std::size_t i) {
    return R"({"at":)" + std::to_string(i % 2) + R"(,"pin":"a:Gain","value":0.5})";
  });
  readAll(state, text);
}

} // namespace

BENCHMARK(EmptyObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(KeysOfOneObject)->Unit(benchmark::kMillisecond);
BENCHMARK(OneKeyAgain)->Unit(benchmark::kMillisecond);
BENCHMARK(Changes)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
