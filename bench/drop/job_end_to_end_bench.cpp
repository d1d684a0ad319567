// The 50-label 100 × 150 mm job end to end: the program started with the
// file, as Send To starts it, printing to a printer on 127.0.0.1, against
// mutool and pdftoppm drawing the same file to gray pictures, in one run.
// Each is a process of its own; its peak memory is read from the kernel when
// it ends. The program draws on as many lanes as it may use cores, so run it
// pinned (taskset -c 0,1 build/linux/benchmarks --benchmark_filter=EndToEnd)
// and unpinned: bench/job50 does both.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "base/env.h"
#include "base/utf.h"
#include "bench_files.h"
#include "drop/printer_settings.h"
#include "printers/loopback.h"

extern char** environ;

namespace dv {
namespace {

std::string programPath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "dorvanelle").string();
}

using bench::job50;

struct ran {
  bool ok = false;
  long peakKB = 0;
};

// A command started with standard output and error on /dev/null, under GNU
// time for its peak memory: a process started from here directly would be
// charged this process's own peak (the kernel carries it across exec).
struct started {
  pid_t pid = 0;
  std::string peakFile;
};

started start(const std::vector<std::string>& cmd) {
  static int count = 0;
  started s;
  s.peakFile = "/tmp/dv-bench-peak-" + std::to_string(getpid()) + "-" + std::to_string(count++);
  std::vector<std::string> args = {"/usr/bin/time", "-f", "%M", "-o", s.peakFile};
  args.insert(args.end(), cmd.begin(), cmd.end());
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  int err = posix_spawn(&s.pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (err != 0) s.pid = 0;
  return s;
}

ran finish(const started& s) {
  if (s.pid == 0) return {};
  int status = 0;
  if (waitpid(s.pid, &status, 0) != s.pid) return {};
  ran r{WIFEXITED(status) && WEXITSTATUS(status) == 0, 0};
  if (FILE* f = std::fopen(s.peakFile.c_str(), "r")) {
    if (std::fscanf(f, "%ld", &r.peakKB) != 1) r.peakKB = 0;
    std::fclose(f);
  }
  std::remove(s.peakFile.c_str());
  return r;
}

ran run(const std::vector<std::string>& cmd) { return finish(start(cmd)); }

// Every command at once; ok when all were, the peak the sum of theirs.
ran runAll(const std::vector<std::vector<std::string>>& cmds) {
  std::vector<started> all;
  for (const auto& cmd : cmds) all.push_back(start(cmd));
  ran total{true, 0};
  for (const started& s : all) {
    ran r = finish(s);
    total.ok = total.ok && r.ok;
    total.peakKB += r.peakKB;
  }
  return total;
}

// A data folder with a TSPL printer of 100 × 150 mm labels at `port` chosen
// for dropped files, for the program started from here.
void useFolders(const std::string& printer, int dpi) {
  // The unpacked library and the journals of every run go with the process.
  struct folder {
    std::string path;
    folder() {
      char tmpl[] = "/tmp/dv-bench-e2e-XXXXXX";
      if (mkdtemp(tmpl)) path = tmpl;
    }
    ~folder() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  };
  static folder made;
  static std::string root = made.path.empty() ? "/tmp" : made.path;
  setEnv("AppData", root + "/roaming");
  setEnv("LOCALAPPDATA", root + "/local");
  (void)saveLocal(printer, {100, 150, 2, dpi, false, "tspl", 0});
  (void)saveDropChoice(printer);
}

// Times `once(true)` for every iteration; our program runs once untimed
// first, since its first run unpacks the library. False, with the state
// told why, when a run failed.
bool timeRuns(benchmark::State& state, bool ours, const std::function<bool(bool timed)>& once) {
  if (ours && !once(false)) {
    state.SkipWithError("the program did not print");
    return false;
  }
  for (auto _ : state)
    if (!once(true)) {
      state.SkipWithError("did not finish");
      return false;
    }
  return true;
}

void BM_Job50EndToEnd(benchmark::State& state) {
  int dpi = static_cast<int>(state.range(0));
  int tool = static_cast<int>(state.range(1));
  if (job50().empty()) return state.SkipWithError("qpdf did not make the job");
  std::string r = std::to_string(dpi);
  std::vector<std::string> cmd;
  if (tool == 1)
    cmd = {"mutool", "draw", "-q", "-r", r, "-c", "gray", "-o", "/tmp/dv-bench-mu-%d.pgm", job50()};
  if (tool == 2) cmd = {"pdftoppm", "-r", r, "-gray", job50(), "/tmp/dv-bench-pop"};
  long peak = 0;
  size_t bytes = 0;
  auto once = [&](bool timed) -> bool {
    if (tool != 0) {
      ran got = run(cmd);
      peak = std::max(peak, got.peakKB);
      return got.ok;
    }
    if (timed) state.PauseTiming();
    auto printer =
        std::make_unique<testing::LoopbackPrinter>(testing::LoopbackPrinter::Mode::Answer);
    useFolders(printer->id(), dpi);
    if (timed) state.ResumeTiming();
    ran got = run({programPath(), job50()});
    // The printer has the whole job once the program has ended.
    if (timed) state.PauseTiming();
    bytes = printer->received().size();
    printer.reset();
    if (timed) state.ResumeTiming();
    peak = std::max(peak, got.peakKB);
    return got.ok && bytes > 0;
  };
  if (!timeRuns(state, tool == 0, once)) return;
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024;
  state.counters["cores"] = usableCores();
  if (tool == 0) state.counters["printer_KiB"] = static_cast<double>(bytes) / 1024;
  state.SetLabel(tool == 0   ? "dorvanelle to a printer"
                 : tool == 1 ? "mutool draw -c gray"
                             : "pdftoppm -gray");
}
BENCHMARK(BM_Job50EndToEnd)
    ->ArgsProduct({{203, 300}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// `mutool draw` as one process per core, each over its own range of pages:
// the fastest way a rasteriser from outside gets through the file here.
std::vector<std::vector<std::string>> mutoolParallel(const std::string& file, int pages, int dpi) {
  int n = std::max(1, std::min(usableCores(), pages));
  std::vector<std::vector<std::string>> cmds;
  for (int k = 0; k < n; k++) {
    int first = pages * k / n + 1, last = pages * (k + 1) / n;
    if (first > last) continue;
    cmds.push_back({"mutool", "draw", "-q", "-r", std::to_string(dpi), "-c", "gray", "-o",
                    "/tmp/dv-bench-mup-" + std::to_string(k) + "-%d.pgm", file,
                    std::to_string(first) + "-" + std::to_string(last)});
  }
  return cmds;
}

// Varied labels (bench/make_labels.py) end to end: the program printing to a
// printer on 127.0.0.1, with the time from its start to the printer's first
// byte, against mutool in one process and as one process per core. The
// peak of the parallel mutool is the sum of its processes'.
void BM_VariedEndToEnd(benchmark::State& state) {
  int pages = static_cast<int>(state.range(0));
  int dpi = static_cast<int>(state.range(1));
  int tool = static_cast<int>(state.range(2));
  std::string file = bench::varied(pages);
  if (file.empty()) return state.SkipWithError("make_labels.py did not make the file");
  std::string r = std::to_string(dpi);
  long peak = 0;
  double firstByteMs = 0;
  int runs = 0;
  auto once = [&](bool timed) -> bool {
    if (tool == 1) {
      ran got = run(
          {"mutool", "draw", "-q", "-r", r, "-c", "gray", "-o", "/tmp/dv-bench-mu-%d.pgm", file});
      peak = std::max(peak, got.peakKB);
      return got.ok;
    }
    if (tool == 2) {
      ran got = runAll(mutoolParallel(file, pages, dpi));
      peak = std::max(peak, got.peakKB);
      return got.ok;
    }
    if (timed) state.PauseTiming();
    auto printer =
        std::make_unique<testing::LoopbackPrinter>(testing::LoopbackPrinter::Mode::Answer);
    useFolders(printer->id(), dpi);
    if (timed) state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    ran got = run({programPath(), file});
    if (timed) state.PauseTiming();
    size_t bytes = printer->received().size();
    if (timed && bytes > 0) {
      firstByteMs += std::chrono::duration<double, std::milli>(printer->firstByte() - t0).count();
      runs++;
    }
    printer.reset();
    if (timed) state.ResumeTiming();
    peak = std::max(peak, got.peakKB);
    return got.ok && bytes > 0;
  };
  if (!timeRuns(state, tool == 0, once)) return;
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024;
  state.counters["cores"] = usableCores();
  if (tool == 0 && runs) state.counters["first_byte_ms"] = firstByteMs / runs;
  state.SetLabel(tool == 0   ? "dorvanelle to a printer"
                 : tool == 1 ? "mutool draw -c gray"
                             : "mutool, a process per core");
}
BENCHMARK(BM_VariedEndToEnd)
    ->ArgsProduct({{1, 50}, {203, 300}, {0, 1, 2}})
    ->Args({1000, 203, 0})
    ->Args({1000, 203, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace dv
