// The first label of a long PDF at the printer: from the moment the file is
// opened (its bytes read, the library started by an earlier file) to the
// first byte at a printer on 127.0.0.1, in the program's own process, with
// the time the file takes to be checked and placed (prepare) and the whole.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "base/cpu.h"
#include "base/env.h"
#include "bench_files.h"
#include "drop/print_data.h"
#include "printers/loopback.h"
#include "printers/printers.h"

namespace dv {
namespace {

std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void BM_VariedFirstByte(benchmark::State& state) {
  int pages = static_cast<int>(state.range(0));
  std::string path = bench::varied(pages);
  if (path.empty()) return state.SkipWithError("make_labels.py did not make the file");
  static bool folder = [] {
    char tmpl[] = "/tmp/dv-bench-fb-XXXXXX";
    if (mkdtemp(tmpl)) setEnv("LOCALAPPDATA", tmpl);
    return true;
  }();
  (void)folder;
  std::string data = readAll(path);
  dropTarget t;
  t.Protocol = "tspl";
  t.Settings = {100, 150, 2, 203, false, "tspl", 0};
  // The library starts with the first file of the process.
  (void)prepareDrop("one.pdf", readAll(bench::varied(1)), t);
  using clock = std::chrono::steady_clock;
  double prepareMs = 0, firstMs = 0;
  for (auto _ : state) {
    testing::LoopbackPrinter printer(testing::LoopbackPrinter::Mode::Answer);
    t.Printer = printer.id();
    auto t0 = clock::now();
    PreparedDrop p = prepareDrop("labels.pdf", data, t);
    if (p.error) return state.SkipWithError(p.error->message().c_str());
    auto t1 = clock::now();
    auto out = p.Produce();
    if (!out) return state.SkipWithError(out.error().message().c_str());
    auto status = Print(Config{}, t.Printer, "tspl", **out);
    if (!status) return state.SkipWithError(status.error().message().c_str());
    size_t got = printer.received().size();
    benchmark::DoNotOptimize(got);
    prepareMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    firstMs += std::chrono::duration<double, std::milli>(printer.firstByte() - t0).count();
  }
  state.counters["prepare_ms"] = prepareMs / static_cast<double>(state.iterations());
  state.counters["first_byte_ms"] = firstMs / static_cast<double>(state.iterations());
  state.counters["cores"] = usableCores();
}
BENCHMARK(BM_VariedFirstByte)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace dv
