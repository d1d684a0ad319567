#include "base/download.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

#include "base/files.h"
#include "base/format.h"
#include "build_settings.h"

namespace dv {

http::Client& downloadClient() {
  // Its own client, so a long download never holds a connection that server
  // requests wait for. 15 s to connect, as for the TLS handshake.
  static http::Client client(http::Options{.timeout = std::chrono::milliseconds(0),
                                           .connectTimeout = std::chrono::seconds(15)});
  return client;
}

namespace {

// Watches a byte counter from its own thread and requests a stop of the
// download when the count has not moved for longer than the limit. It starts
// before the request is sent, so a server that never answers is cut as well.
class StallWatch {
 public:
  StallWatch(const std::atomic<int64_t>& count, std::stop_source stop, const FetchOptions& o)
      : count_(count), stop_(std::move(stop)), tick_(o.tick), limit_(o.stallLimit) {
    thread_ = std::thread([this] { loop(); });
  }
  ~StallWatch() { finish(); }
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  // Ends the watch without cancelling anything.
  void finish() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool fired() const { return fired_; }

 private:
  void loop() {
    using clock = std::chrono::steady_clock;
    int64_t last = count_.load();
    clock::time_point noted = clock::now();
    std::unique_lock lock(mu_);
    for (;;) {
      if (cv_.wait_for(lock, tick_, [&] { return done_; })) return;
      int64_t now = count_.load();
      if (now != last) {
        last = now;
        noted = clock::now();
      } else if (clock::now() - noted > limit_) {
        fired_ = true;
        stop_.request_stop();
        return;
      }
    }
  }

  const std::atomic<int64_t>& count_;
  std::stop_source stop_;
  std::chrono::milliseconds tick_, limit_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

int64_t sizeOf(const std::filesystem::path& p) {
  std::error_code ec;
  auto n = std::filesystem::file_size(p, ec);
  return ec ? 0 : static_cast<int64_t>(n);
}

// "bytes 1000-4999/5000": the piece must begin where the file ends.
bool rangeStartsAt(const std::string& contentRange, int64_t from) {
  if (contentRange.empty()) return true;  // not stated: the digest check judges the file
  return contentRange.starts_with("bytes " + std::to_string(from) + "-");
}

}  // namespace

Result<> fetchResume(const std::string& url, const std::filesystem::path& file, int64_t size,
                     const FetchOptions& options) {
  if (size <= 0) return fail(format("размер файла неизвестен (%d байт)", size));
  int64_t have = sizeOf(file);
  if (have > size) {
    (void)removeFile(file);
    have = 0;
  }
  if (have == size) return ok();

  http::Request req;
  req.url = url;
  req.headers = {{"User-Agent", std::string("Dorvanelle/") + build::kVersion},
                 {"Accept-Encoding", "identity"}};
  if (have > 0)
    req.range = http::ByteRange{.from = static_cast<uint64_t>(have), .to = std::nullopt};
  std::stop_source stop;
  req.stop = stop.get_token();
  // Later than the stall watch can fire: where a stop cannot cut a blocked
  // read (WinHTTP under Wine), the silence ends it soon after.
  req.idleTimeout = options.stallLimit + 2 * options.tick;

  std::atomic<int64_t> copied{0};
  std::optional<File> out;
  std::optional<Error> openError, rangeError;
  bool accepted = false;  // the status allows writing the body

  req.onHead = [&](int st, const http::Headers& headers) -> Result<> {
    File::Mode mode;
    if (st == 206 && have > 0) {
      std::string range = http::headerValue(headers, "Content-Range");
      if (!rangeStartsAt(range, have)) {
        rangeError = Error(format("сервер прислал не тот кусок файла (%s)", range));
        return fail(*rangeError);
      }
      mode = File::Mode::Append;
    } else if (st == 200) {
      mode = File::Mode::Truncate;
      have = 0;  // the whole file comes again
    } else {
      return fail(format("HTTP %d", st));
    }
    auto f = File::open(file, mode, 0600);
    if (!f) {
      openError = f.error();
      return fail(f.error());
    }
    out.emplace(std::move(*f));
    accepted = true;
    return ok();
  };
  req.onBody = [&](std::string_view chunk) -> Result<> {
    if (!out) return fail("файл не открыт");
    // At most one byte more than the file still needs: a body that is too
    // long is noticed without reading it all.
    int64_t left = size - have + 1 - copied.load();
    bool tooLong = static_cast<int64_t>(chunk.size()) > left;
    if (tooLong) chunk = chunk.substr(0, static_cast<size_t>(left));
    if (auto w = out->write(chunk); !w) return w;
    copied += static_cast<int64_t>(chunk.size());
    if (tooLong) return fail("лишние байты");
    return ok();
  };

  http::Client& client = options.client ? *options.client : downloadClient();
  StallWatch watch(copied, stop, options);
  auto r = client.send(req);
  watch.finish();

  std::optional<Error> closeError;
  if (out) {
    if (auto s = out->sync(); !s) closeError = s.error();
    if (auto c = out->close(); !c && !closeError) closeError = c.error();
  }
  const int64_t got = have + copied.load();

  if (!r) {
    if (watch.fired()) return fail(format("загрузка встала на %d из %d байт, докачаю", got, size));
    return fail(r.error());
  }
  if (r->status == 416) {
    (void)removeFile(file);
    return fail("сервер не узнал начатый файл, начну заново");
  }
  if (rangeError) return fail(*rangeError);
  if (openError) return fail(*openError);
  if (!accepted) return fail(format("HTTP %d", r->status));
  if (got > size) {
    (void)removeFile(file);
    return fail(format("файл больше ожидаемого (%d байт)", size));
  }
  if (closeError) return fail(*closeError);
  if (!r->bodyError) {
    if (got == size) return ok();
    return fail(format("пришло %d из %d байт", got, size));
  }
  if (watch.fired()) return fail(format("загрузка встала на %d из %d байт, докачаю", got, size));
  return fail(errorf("оборвалось на %d из %d байт: %w", got, size, *r->bodyError));
}

}  // namespace dv
