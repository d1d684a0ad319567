// Files placed on the roll against files that fit it: an A4 sheet of four
// 100 × 150 labels (found in a coarse drawing, then each drawn by the
// library) and a 4 × 6 inch page scaled, next to one 100 × 150 page as it is.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "base/env.h"
#include "bench_files.h"
#include "render/pdf.h"
#include "render/placement.h"

namespace dv {
namespace {

// A file of the placement tests' corpus, made once (python3 with reportlab).
std::string corpusFile(const std::string& name) {
  std::string out = "/tmp/dv-bench-" + name;
  std::string cmd = "/usr/bin/python3 " + std::string(DORVANELLE_SOURCE_DIR) +
                    "/tests/drop/label_corpus.py " + name + " " + out;
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream f(out, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::unique_ptr<pdfDoc> open(const std::string& data) {
  static bool folder = [] {
    char tmpl[] = "/tmp/dv-bench-XXXXXX";
    if (mkdtemp(tmpl)) setEnv("LOCALAPPDATA", tmpl);
    return true;
  }();
  (void)folder;
  if (data.empty()) return nullptr;
  auto doc = openPDFium(data);
  return doc ? std::move(*doc) : nullptr;
}

// Placing and drawing the whole file: the plan (with the coarse drawing of
// a sheet) and every label to TSPL.
void placeAndConvert(benchmark::State& state, const std::string& data) {
  int dpi = static_cast<int>(state.range(0));
  auto doc = open(data);
  if (!doc) return state.SkipWithError("no PDFium or no file");
  auto sizes = pdfSizes(*doc);
  for (auto _ : state) {
    auto placed = placePdfOnRoll(*doc, sizes, 100, 150);
    if (!placed) return state.SkipWithError(placed.error().message().c_str());
    auto tspl = pdfToTSPL(*doc, placed->Labels, dpi, false, 2);
    benchmark::DoNotOptimize(tspl->data());
    state.counters["labels"] = static_cast<double>(placed->Labels.size());
  }
}

void BM_PlaceSheetOfFour(benchmark::State& state) {
  static std::string data = corpusFile("a4-2x2-rl.pdf");
  placeAndConvert(state, data);
}
BENCHMARK(BM_PlaceSheetOfFour)->Arg(203)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_PlaceNearSize(benchmark::State& state) {
  static std::string data = corpusFile("4x6-gs.pdf");
  placeAndConvert(state, data);
}
BENCHMARK(BM_PlaceNearSize)->Arg(203)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_PlacePageAsItIs(benchmark::State& state) {
  static std::string data = corpusFile("upright-rl.pdf");
  placeAndConvert(state, data);
}
BENCHMARK(BM_PlacePageAsItIs)->Arg(203)->Arg(300)->Unit(benchmark::kMillisecond);

// The sheet's coarse drawing and the search for its labels alone.
void BM_FindSheetLabels(benchmark::State& state) {
  static std::string data = corpusFile("a4-2x2-rl.pdf");
  auto doc = open(data);
  if (!doc) return state.SkipWithError("no PDFium or no file");
  for (auto _ : state) {
    auto coarse = doc->Render(0, kSheetDpi);
    auto regions = sheetRegions(*coarse, kSheetDpi, 100, 150);
    benchmark::DoNotOptimize(regions.data());
  }
}
BENCHMARK(BM_FindSheetLabels)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dv
