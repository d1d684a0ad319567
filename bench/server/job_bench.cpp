// From the poll answer to the last byte at a printer on 127.0.0.1: the
// agent's own work on a server job (reading the answer, the journal check,
// Base64, the printer lock, the transport). The clock stops when the printer
// has the last byte; the history, the journal's fsync and the result report
// come after that and are not counted.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/encoding.h"
#include "base/env.h"
#include "base/json.h"
#include "server/handle.h"
#include "server/job.h"
#include "server/job_loop.h"
#include "server/loopback.h"

namespace dv {
namespace {

using Clock = std::chrono::steady_clock;

void ownDataFolder() {
  static std::string dir = [] {
    // tmpfs when there is one: the journal's fsync is not what is measured.
    char tmpl[] = "/dev/shm/dv-server-bench-XXXXXX";
    char fallback[] = "/tmp/dv-server-bench-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) made = mkdtemp(fallback);
    if (!made) return std::string();
    setEnv("AppData", made);
    std::atexit([] { std::filesystem::remove_all(dir); });
    return std::string(made);
  }();
}

// A TSPL label of about `bytes` bytes: a header and a bitmap.
std::string labelData(size_t bytes) {
  std::string head = "SIZE 100 mm,150 mm\r\nGAP 2 mm,0 mm\r\nCLS\r\nBITMAP 0,0,100,1200,0,";
  std::string data = head;
  for (size_t i = 0; data.size() < bytes; ++i) data += static_cast<char>((i * 131) & 0xff);
  return data + "\r\nPRINT 1,1\r\n";
}

void BM_PollAnswerToPrinter(benchmark::State& state) {
  ownDataFolder();
  testing::HttpServer server([](const testing::Seen&) { return testing::Reply::json("{}"); });
  testing::PrinterListener printer(0x00);
  Config cfg;
  cfg.Server = server.url();
  cfg.setAuth("tok", "dev");

  const std::string data = labelData(static_cast<size_t>(state.range(0)));
  const std::string expected = data + "\x1b!?";  // the data, then the status request
  std::atomic<int64_t> arrived{0};
  printer.onBytes([&](const std::string& bytes) {
    if (bytes.size() == expected.size()) arrived = Clock::now().time_since_epoch().count();
  });

  // Ids unique across the runs of this process: the journal outlives each run.
  static int64_t n = 0;
  for (auto _ : state) {
    std::string id = "bench-" + std::to_string(n++);
    Json job = {{"id", id},
                {"printer", printer.id()},
                {"format", "tspl"},
                {"data", base64Encode(data)},
                {"attempt", 1}};
    const std::string body = dumpJson(Json{{"job", job}, {"poll_every", 0}});
    arrived = 0;

    auto started = Clock::now();
    auto answer = parsePollAnswer(body);
    handle(cfg, *answer->job);
    if (arrived == 0) {
      state.SkipWithError("the printer did not get the whole job");
      break;
    }
    auto finished = Clock::time_point(Clock::duration(arrived.load()));
    state.SetIterationTime(std::chrono::duration<double>(finished - started).count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_PollAnswerToPrinter)
    ->Arg(200)
    ->Arg(120 << 10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dv
