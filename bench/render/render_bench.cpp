// Label encoding and PDF rendering speed; the PDF cases compare the agent's
// render + encode with the bare PDFium render of the same page.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/env.h"
#include "render/pdf.h"
#include "render/pdfium_library.h"
#include "render/tspl.h"
#include "render/zpl.h"

namespace dv {
namespace {

std::string fixture(const std::string& name) {
  std::string here = __FILE__;
  std::string root = here.substr(0, here.rfind("/bench/"));
  std::ifstream f(root + "/tests/fixtures/render/" + name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void useOwnLibraryFolder() {
  static bool done = [] {
    char tmpl[] = "/tmp/dv-bench-XXXXXX";
    if (mkdtemp(tmpl)) setEnv("LOCALAPPDATA", tmpl);
    return true;
  }();
  (void)done;
}

// A 100 × 150 mm label at 300 dpi: stripes, text-like noise and white space.
grayImage label1200x1800() {
  grayImage img{1200, 1800, std::vector<uint8_t>(1200u * 1800u, 255)};
  for (int y = 0; y < 1800; y++)
    for (int x = 0; x < 1200; x++)
      if ((x / 7 + y / 300) % 3 == 0 || ((x * 13 + y * 7) % 17 == 0 && y < 600))
        img.Pix[y * 1200 + x] = static_cast<uint8_t>((x + y) % 128);
  return img;
}

void BM_EncodeTSPL_100x150_300dpi(benchmark::State& state) {
  grayImage img = label1200x1800();
  for (auto _ : state) {
    std::string buf;
    tsplLabel(buf, img, 1200, 1800, 1);
    benchmark::DoNotOptimize(buf.data());
  }
}
BENCHMARK(BM_EncodeTSPL_100x150_300dpi)->Unit(benchmark::kMicrosecond);

void BM_EncodeZPL_100x150_300dpi(benchmark::State& state) {
  grayImage img = label1200x1800();
  for (auto _ : state) {
    std::string buf;
    zplLabel(buf, img, 1200, 1800, 1, false);
    benchmark::DoNotOptimize(buf.data());
  }
}
BENCHMARK(BM_EncodeZPL_100x150_300dpi)->Unit(benchmark::kMicrosecond);

std::unique_ptr<pdfDoc> openFixture(const char* name) {
  useOwnLibraryFolder();
  auto doc = openPDFium(fixture(name));
  return doc ? std::move(*doc) : nullptr;
}

// The bare library: load page, bitmap, fill, render, destroy.
void BM_PdfiumRenderOnly(benchmark::State& state) {
  int dpi = static_cast<int>(state.range(0));
  auto doc = openFixture("page-100x150.pdf");
  if (!doc) return state.SkipWithError("no PDFium");
  const pdfium::api& api = pdfiumApi();
  std::string data = fixture("page-100x150.pdf");
  auto d = api.LoadMemDocument(data.data(), static_cast<int>(data.size()), nullptr);
  double w = 0, h = 0;
  api.GetPageSizeByIndex(d, 0, &w, &h);
  int pw = static_cast<int>(dpi * w / 72 + 0.999), ph = static_cast<int>(dpi * h / 72 + 0.999);
  for (auto _ : state) {
    auto page = api.LoadPage(d, 0);
    auto bm = api.BitmapCreate(pw, ph, 0);
    api.BitmapFillRect(bm, 0, 0, pw, ph, 0xFFFFFFFF);
    api.RenderPageBitmap(bm, page, 0, 0, pw, ph, 0, pdfium::kPrintFlags);
    benchmark::DoNotOptimize(api.BitmapGetBuffer(bm));
    api.BitmapDestroy(bm);
    api.ClosePage(page);
  }
  api.CloseDocument(d);
}
BENCHMARK(BM_PdfiumRenderOnly)->Arg(203)->Arg(300)->Unit(benchmark::kMillisecond);

// What the agent does per page: render, gray, fit, pack, TSPL.
void BM_PdfPageToTSPL(benchmark::State& state) {
  int dpi = static_cast<int>(state.range(0));
  auto doc = openFixture("page-100x150.pdf");
  if (!doc) return state.SkipWithError("no PDFium");
  auto sizes = pdfSizes(*doc);
  for (auto _ : state) {
    auto tspl = pdfToTSPL(*doc, sizes, dpi, false, 2);
    benchmark::DoNotOptimize(tspl->data());
  }
}
BENCHMARK(BM_PdfPageToTSPL)->Arg(203)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_Label58x40ToTSPL(benchmark::State& state) {
  auto doc = openFixture("label-58x40.pdf");
  if (!doc) return state.SkipWithError("no PDFium");
  auto sizes = pdfSizes(*doc);
  for (auto _ : state) {
    auto tspl = pdfToTSPL(*doc, sizes, 203, false, 2);
    benchmark::DoNotOptimize(tspl->data());
  }
}
BENCHMARK(BM_Label58x40ToTSPL)->Unit(benchmark::kMillisecond);

long statusKB(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.starts_with(field)) return std::atol(line.c_str() + std::string(field).size());
  return 0;
}

// 50 labels of 58 × 40 mm: the peak memory beyond what was in use before,
// against the output and one page bitmap (4 bytes a dot).
void BM_Labels50ToTSPL(benchmark::State& state) {
  auto doc = openFixture("labels-50.pdf");
  if (!doc) return state.SkipWithError("no PDFium");
  auto sizes = pdfSizes(*doc);
  (void)pdfToTSPL(*doc, sizes, 203, false, 2);  // the library's memory has grown once
  long extraKB = 0;
  size_t out = 0;
  for (auto _ : state) {
    state.PauseTiming();
    { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets the peak (VmHWM)
    long before = statusKB("VmRSS:");
    state.ResumeTiming();
    auto tspl = pdfToTSPL(*doc, sizes, 203, false, 2);
    state.PauseTiming();
    out = tspl->size();
    extraKB = std::max(extraKB, statusKB("VmHWM:") - before);
    state.ResumeTiming();
  }
  state.counters["output_KiB"] = static_cast<double>(out) / 1024;
  state.counters["page_bitmap_KiB"] = 464.0 * 320 * 4 / 1024;
  state.counters["peak_extra_KiB"] = static_cast<double>(extraKB);
}
BENCHMARK(BM_Labels50ToTSPL)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace dv
