// Label encoding and PDF rendering speed; the PDF cases compare the agent's
// render + encode with the bare PDFium render of the same page.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/env.h"
#include "bench_files.h"
#include "render/pdf.h"
#include "render/pdfium_library.h"
#include "render/raster.h"
#include "render/tspl.h"
#include "render/zpl.h"

namespace dv {
namespace {

using bench::fixture;
using bench::job50;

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

// The packing (and for ZPL the digits) alone at each instruction level
// (plain, SSE2, SSSE3, AVX2), on the striped label above (0) or on the
// fixture page placed on its 300 dpi label (1), which is mostly paper.
void BM_LabelBitsAt(benchmark::State& state) {
  auto level = static_cast<simdLevel>(state.range(0));
  bool zpl = state.range(1) != 0;
  if (!simdRuns(level)) return state.SkipWithError("not on this processor");
  grayImage img = label1200x1800();
  if (state.range(2)) {
    auto doc = openFixture("page-100x150.pdf");
    if (!doc) return state.SkipWithError("no PDFium");
    auto page = doc->Render(0, 300);
    if (!page) return state.SkipWithError("page not drawn");
    img = fitLabel(*page, 1200, 1800);
  }
  std::string out(labelBitsSize(1200, 1800, zpl), '\0');
  for (auto _ : state) {
    writeLabelBits(out.data(), viewOf(img), 1200, 1800, zpl, zpl, level);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_LabelBitsAt)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {0, 1}})
    ->ArgNames({"level", "zpl", "page"})
    ->Unit(benchmark::kMicrosecond);

// The fixture page loaded straight into the library, beside the agent's own
// document (which keeps the library loaded), with its pixel size at `dpi`.
struct rawPage {
  std::unique_ptr<pdfDoc> agent;
  std::string data = fixture("page-100x150.pdf");
  pdfium::DOCUMENT d = nullptr;
  int pw = 0, ph = 0;

  explicit rawPage(int dpi) : agent(openFixture("page-100x150.pdf")) {
    if (!agent) return;
    const pdfium::api& api = pdfiumApi();
    d = api.LoadMemDocument(data.data(), static_cast<int>(data.size()), nullptr);
    double w = 0, h = 0;
    api.GetPageSizeByIndex(d, 0, &w, &h);
    pw = static_cast<int>(dpi * w / 72 + 0.999);
    ph = static_cast<int>(dpi * h / 72 + 0.999);
  }
  ~rawPage() {
    if (d) pdfiumApi().CloseDocument(d);
  }
};

// The bare library: load page, bitmap, fill, render, destroy.
void BM_PdfiumRenderOnly(benchmark::State& state) {
  int dpi = static_cast<int>(state.range(0));
  rawPage raw(dpi);
  if (!raw.agent) return state.SkipWithError("no PDFium");
  const pdfium::api& api = pdfiumApi();
  pdfium::DOCUMENT d = raw.d;
  int pw = raw.pw, ph = raw.ph;
  for (auto _ : state) {
    auto page = api.LoadPage(d, 0);
    auto bm = api.BitmapCreate(pw, ph, 0);
    api.BitmapFillRect(bm, 0, 0, pw, ph, 0xFFFFFFFF);
    api.RenderPageBitmap(bm, page, 0, 0, pw, ph, 0, pdfium::kPrintFlags);
    benchmark::DoNotOptimize(api.BitmapGetBuffer(bm));
    api.BitmapDestroy(bm);
    api.ClosePage(page);
  }
}
BENCHMARK(BM_PdfiumRenderOnly)->Arg(203)->Arg(300)->Unit(benchmark::kMillisecond);

// The bare render the agent asks for: the page loaded, its rectangles put on
// the dot grid, drawn at 1× into a gray bitmap left in the library's memory;
// nothing converted or encoded. BM_PdfPageToTSPL and _ZPL against this are the cost of
// conversion and encoding.
void BM_PdfiumRenderGray(benchmark::State& state) {
  int dpi = static_cast<int>(state.range(0));
  rawPage raw(dpi);
  if (!raw.agent) return state.SkipWithError("no PDFium");
  const pdfium::api& api = pdfiumApi();
  pdfium::DOCUMENT d = raw.d;
  int pw = raw.pw, ph = raw.ph;
  for (auto _ : state) {
    int stride = 0, r = 0;
    benchmark::DoNotOptimize(
        api.RenderPageGrayIn(d, 0, pw, ph, 0, 0, pw, ph, pdfium::kPrintFlags, &stride, &r));
  }
}
BENCHMARK(BM_PdfiumRenderGray)->Arg(203)->Arg(300)->Unit(benchmark::kMillisecond);

// The previous way, for comparison: the page drawn at four times
// the resolution in 16 bands of 4-byte pixels, nothing read back.
void BM_PdfiumRenderBands(benchmark::State& state) {
  int dpi = static_cast<int>(state.range(0));
  rawPage raw(dpi);
  if (!raw.agent) return state.SkipWithError("no PDFium");
  const pdfium::api& api = pdfiumApi();
  pdfium::DOCUMENT d = raw.d;
  int pw = raw.pw, ph = raw.ph;
  int band = std::max(1, ph / (kBlock * kBlock));
  for (auto _ : state) {
    auto page = api.LoadPage(d, 0);
    auto bm = api.BitmapCreate(kBlock * pw, kBlock * band, 0);
    for (int y0 = 0; y0 < ph; y0 += band) {
      api.BitmapFillRect(bm, 0, 0, kBlock * pw, kBlock * band, 0xFFFFFFFF);
      api.RenderPageBitmap(bm, page, 0, -kBlock * y0, kBlock * pw, kBlock * ph, 0,
                           pdfium::kPrintFlags);
      benchmark::DoNotOptimize(api.BitmapGetBuffer(bm));
    }
    api.BitmapDestroy(bm);
    api.ClosePage(page);
  }
}
BENCHMARK(BM_PdfiumRenderBands)->Arg(203)->Arg(300)->Unit(benchmark::kMillisecond);

// The page path as it was: one bitmap at the printer's resolution, gray
// conversion, then fitting, packing and (for ZPL) the hexadecimal text, each
// a pass and a copy of its own.
void BM_PageAsBefore(benchmark::State& state) {
  int dpi = static_cast<int>(state.range(0));
  bool zpl = state.range(1) != 0;
  rawPage raw(dpi);
  if (!raw.agent) return state.SkipWithError("no PDFium");
  const pdfium::api& api = pdfiumApi();
  pdfium::DOCUMENT d = raw.d;
  int pw = raw.pw, ph = raw.ph;
  int W = mmToDots(100, dpi), H = mmToDots(150, dpi);
  for (auto _ : state) {
    auto page = api.LoadPage(d, 0);
    auto bm = api.BitmapCreate(pw, ph, 0);
    api.BitmapFillRect(bm, 0, 0, pw, ph, 0xFFFFFFFF);
    api.RenderPageBitmap(bm, page, 0, 0, pw, ph, 0, pdfium::kPrintFlags);
    int stride = api.BitmapGetStride(bm);
    grayImage g =
        grayFromBGRx(static_cast<const uint8_t*>(api.BitmapGetBuffer(bm)), stride, pw, ph);
    api.BitmapDestroy(bm);
    api.ClosePage(page);
    packedRows packed = packRows(fitLabel(g, W, H), zpl);
    std::string buf;
    if (zpl) {
      static const char digits[] = "0123456789ABCDEF";
      std::string hex(packed.Bytes.size() * 2, '0');
      for (size_t i = 0; i < packed.Bytes.size(); i++) {
        auto b = static_cast<unsigned char>(packed.Bytes[i]);
        hex[2 * i] = digits[b >> 4];
        hex[2 * i + 1] = digits[b & 15];
      }
      buf += "^XA^PW^LL^FO0,0^GFA,";
      buf += hex;
    } else {
      buf += "CLS\r\nBITMAP 0,0,";
      buf += packed.Bytes;
    }
    benchmark::DoNotOptimize(buf.data());
  }
}
BENCHMARK(BM_PageAsBefore)
    ->Args({203, 0})
    ->Args({300, 0})
    ->Args({203, 1})
    ->Args({300, 1})
    ->Unit(benchmark::kMillisecond);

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

void BM_PdfPageToZPL(benchmark::State& state) {
  int dpi = static_cast<int>(state.range(0));
  auto doc = openFixture("page-100x150.pdf");
  if (!doc) return state.SkipWithError("no PDFium");
  auto sizes = pdfSizes(*doc);
  for (auto _ : state) {
    auto zpl = pdfToZPL(*doc, sizes, dpi, false);
    benchmark::DoNotOptimize(zpl->data());
  }
}
BENCHMARK(BM_PdfPageToZPL)->Arg(203)->Arg(300)->Unit(benchmark::kMillisecond);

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

// The agent's whole conversion of the job, then two other renderers drawing
// the same pages to gray pictures at the same resolution (each a process of
// its own, writing its pictures to /tmp).
void BM_Job50x100x150(benchmark::State& state) {
  int dpi = static_cast<int>(state.range(0));
  int tool = static_cast<int>(state.range(1));
  if (job50().empty()) return state.SkipWithError("qpdf did not make the job");
  std::string dpiText = std::to_string(dpi);
  if (tool == 0) {
    std::ifstream f(job50(), std::ios::binary);
    std::stringstream data;
    data << f.rdbuf();
    useOwnLibraryFolder();
    auto doc = openPDFium(data.str());
    if (!doc) return state.SkipWithError("no PDFium");
    auto sizes = pdfSizes(**doc);
    for (auto _ : state) {
      auto tspl = pdfToTSPL(**doc, sizes, dpi, false, 2);
      benchmark::DoNotOptimize(tspl->data());
    }
    state.SetLabel("agent, TSPL");
    return;
  }
  std::string cmd =
      tool == 1 ? "mutool draw -q -r " + dpiText + " -c gray -o /tmp/dv-bench-mu-%d.pgm " + job50()
                : "pdftoppm -r " + dpiText + " -gray " + job50() + " /tmp/dv-bench-pop";
  cmd += " >/dev/null 2>&1";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError(cmd.c_str());
  state.SetLabel(tool == 1 ? "mutool draw" : "pdftoppm");
}
BENCHMARK(BM_Job50x100x150)
    ->ArgsProduct({{203, 300}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// A document of many A4 pages sharing one content stream, written here.
std::string manyPages(int n) {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < n; i++) kids += std::to_string(4 + i) + " 0 R ";
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  std::string content = "0 0 0 rg 100 400 200 50 re f";
  object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
         "\nendstream");
  for (int i = 0; i < n; i++)
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 3 0 R >>");
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t o : offsets) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Peak memory beyond what was in use before, from opening the document to the
// conversion's end (a refusal), for the page tree that names one page 65536
// times and for a 100,000-page A4 document.
void BM_HugeDocumentPeak(benchmark::State& state) {
  bool tree = state.range(0) == 0;
  std::string data = tree ? fixture("page-tree-65536.pdf") : manyPages(100000);
  useOwnLibraryFolder();
  { auto warm = openPDFium(fixture("label-58x40.pdf")); }  // the library is loaded once
  long extraKB = 0;
  int pages = 0;
  std::string error;
  for (auto _ : state) {
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    long before = statusKB("VmRSS:");
    auto doc = openPDFium(data);
    if (!doc) return state.SkipWithError("did not open");
    auto sizes = pdfSizes(**doc);
    auto out = pdfToTSPL(**doc, sizes, 203, false, 2);
    pages = (*doc)->Count();
    error = out ? "" : out.error().message();
    (*doc)->Close();
    extraKB = std::max(extraKB, statusKB("VmHWM:") - before);
  }
  state.counters["file_KiB"] = static_cast<double>(data.size()) / 1024;
  state.counters["pages"] = pages;
  state.counters["peak_extra_KiB"] = static_cast<double>(extraKB);
  state.SetLabel(error.empty() ? "printed" : "refused");
}
BENCHMARK(BM_HugeDocumentPeak)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace dv
