// Reading JSON with many keys: the time per key must not grow with the key
// count (a poll answer or a config.json of 200,000 keys once took 40 s).
// The fitted complexity is printed as BigO with its RMS: a good fit to O(N)
// with a small RMS is the linear bound.
#include <benchmark/benchmark.h>

#include <string>

#include "base/json.h"
#include "core/config.h"
#include "server/job.h"

namespace dv {
namespace {

// A poll answer whose settings hold `n` printers (about 110 bytes each).
std::string manyKeys(int64_t n) {
  std::string s = R"({"job":null,"poll_every":1,"settings":{)";
  for (int64_t i = 0; i < n; ++i) {
    if (i) s += ',';
    s += R"("tcp:10.0.)" + std::to_string(i) +
         R"(:9100":{"w":58,"h":40,"gap":2,"dpi":203,"flip":false,"protocol":"tspl"})";
  }
  return s + "}}";
}

void BM_ParseJsonManyKeys(benchmark::State& state) {
  const std::string text = manyKeys(state.range(0));
  for (auto _ : state) {
    auto j = parseJson(text);
    if (!j) state.SkipWithError("not parsed");
    benchmark::DoNotOptimize(j);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseJsonManyKeys)
    ->RangeMultiplier(2)
    ->Range(12500, 200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The whole reading of such a poll answer, printer settings included.
void BM_PollAnswerManyKeys(benchmark::State& state) {
  const std::string text = manyKeys(state.range(0));
  for (auto _ : state) {
    auto a = parsePollAnswer(text);
    if (!a || !a->settings || a->settings->size() != static_cast<size_t>(state.range(0)))
      state.SkipWithError("not read");
    benchmark::DoNotOptimize(a);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PollAnswerManyKeys)
    ->RangeMultiplier(2)
    ->Range(12500, 200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// config.json with that many stored label sizes, read and written back.
void BM_ConfigManyKeys(benchmark::State& state) {
  const std::string text = manyKeys(state.range(0));
  for (auto _ : state) {
    Config cfg;
    applyConfigJson(cfg, text);
    if (cfg.Settings.size() != static_cast<size_t>(state.range(0))) state.SkipWithError("not read");
    benchmark::DoNotOptimize(configJson(cfg));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ConfigManyKeys)
    ->RangeMultiplier(2)
    ->Range(12500, 200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace dv
