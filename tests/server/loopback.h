// Servers on 127.0.0.1 for the server link's tests: a scripted HTTP server that
// records every request (keep-alive, answers that hang, drop, trickle or run
// long), and a printer that records what it receives and answers the TSPL
// status request.
#pragma once

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/http.h"
#include "base/strings.h"
#include "loopback_net.h"

namespace dv::testing {

struct Seen {
  std::string method;
  std::string target;
  http::Headers headers;
  std::string body;
  int connection = 0;  // 1 for the first connection, and so on
  std::string header(std::string_view name) const { return http::headerValue(headers, name); }
  size_t count(std::string_view name) const {
    size_t n = 0;
    for (const auto& h : headers) n += equalFoldAscii(h.first, name);
    return n;
  }
};

struct Reply {
  // Trickle: the body a byte at a time. TrickleHead: the status line, then one
  // byte of a header line per `trickle`, for as many bytes as `body` has.
  // TrickleHeaders: the status line, then one header line per `trickle`, the
  // headers never finished. Cut: the head announces `cutLength` body bytes,
  // only `body` is sent, then the connection closes.
  enum class Mode { Normal, Hang, Drop, Trickle, TrickleHead, TrickleHeaders, Cut };
  uint64_t cutLength = 0;
  int status = 200;
  http::Headers headers;
  std::string body;
  Mode mode = Mode::Normal;
  uint64_t fill = 0;  // this many more bytes of `fillByte` after `body`
  char fillByte = 'x';
  std::string tail;                        // after the fill
  std::chrono::milliseconds trickle{200};  // Trickle: one body byte per this

  static Reply json(std::string body, int status = 200) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.headers = {{"Content-Type", "application/json"}};
    return r;
  }
  static Reply redirect(int status, std::string location) {
    Reply r;
    r.status = status;
    r.headers = {{"Location", std::move(location)}};
    return r;
  }
  static Reply of(Mode mode) {
    Reply r;
    r.mode = mode;
    return r;
  }
};

class HttpServer {
 public:
  using Script = std::function<Reply(const Seen&)>;

  explicit HttpServer(Script script) : script_(std::move(script)) {
    listener_ = listenLoopback(16, &port_);
    accepter_ = std::thread([this] { acceptLoop(); });
  }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  ~HttpServer() {
    stop_ = true;
    accepter_.join();
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mu_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
    closeSocket(listener_);
  }

  uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<Seen> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  int connections() {
    std::lock_guard lock(mu_);
    return connections_;
  }

 private:
  void acceptLoop() {
    while (!stop_) {
      intptr_t c = acceptWithin(listener_, 50);
      if (c < 0) continue;
      std::lock_guard lock(mu_);
      int number = ++connections_;
      threads_.emplace_back([this, c, number] { serve(c, number); });
    }
  }

  // Reads until `pred` says the buffer holds enough; false at the peer's end or on stop.
  bool readMore(intptr_t c, std::string& buf) {
    char chunk[65536];
    while (!stop_) {
      int n = recvWithin(c, chunk, sizeof chunk, 50);
      if (n == -2) continue;
      if (n <= 0) return false;
      buf.append(chunk, static_cast<size_t>(n));
      return true;
    }
    return false;
  }

  void serve(intptr_t c, int number) {
    std::string buf;
    for (;;) {
      size_t end;
      while ((end = buf.find("\r\n\r\n")) == std::string::npos)
        if (!readMore(c, buf)) return closeSocket(c);
      Seen s;
      s.connection = number;
      std::string head = buf.substr(0, end);
      buf.erase(0, end + 4);
      size_t lineEnd = head.find("\r\n");
      std::string line = head.substr(0, lineEnd);
      size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
      s.method = line.substr(0, sp1);
      s.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
      size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
      while (pos < head.size()) {
        size_t e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        std::string h = head.substr(pos, e - pos);
        size_t colon = h.find(':');
        if (colon != std::string::npos) {
          size_t v = h.find_first_not_of(' ', colon + 1);
          s.headers.emplace_back(h.substr(0, colon), v == std::string::npos ? "" : h.substr(v));
        }
        pos = e + 2;
      }
      size_t length = std::strtoull(s.header("Content-Length").c_str(), nullptr, 10);
      while (buf.size() < length)
        if (!readMore(c, buf)) return closeSocket(c);
      s.body = buf.substr(0, length);
      buf.erase(0, length);
      {
        std::lock_guard lock(mu_);
        seen_.push_back(s);
      }
      Reply r = script_(s);
      if (!answer(c, s, r)) return closeSocket(c);
    }
  }

  // False when the connection is to be closed.
  bool answer(intptr_t c, const Seen& s, const Reply& r) {
    if (r.mode == Reply::Mode::Drop) return false;
    if (r.mode == Reply::Mode::Hang) {
      std::string ignored;
      while (readMore(c, ignored)) {
      }
      return false;
    }
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\n";
    if (r.mode == Reply::Mode::TrickleHead) {
      if (!sendAll(c, head + "X-Slow: ")) return false;
      for (size_t i = 0; i < r.body.size(); ++i) {
        if (stop_ || !sendAll(c, "y")) return false;
        std::this_thread::sleep_for(r.trickle);
      }
      return false;
    }
    if (r.mode == Reply::Mode::TrickleHeaders) {
      if (!sendAll(c, head)) return false;
      for (int i = 0; i < 400 && !stop_; ++i) {
        std::this_thread::sleep_for(r.trickle);
        if (!sendAll(c, "X-Slow-" + std::to_string(i) + ": a\r\n")) return false;
      }
      return false;
    }
    for (const auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
    uint64_t total = r.body.size() + r.fill + r.tail.size();
    if (s.method != "HEAD") head += "Content-Length: " + std::to_string(total) + "\r\n";
    head += "\r\n";
    if (s.method == "HEAD") return sendAll(c, head);
    if (r.mode == Reply::Mode::Cut) {
      head.replace(head.find("Content-Length: "), std::string::npos,
                   "Content-Length: " + std::to_string(r.cutLength) + "\r\n\r\n");
      sendAll(c, head + r.body);
      return false;
    }
    if (r.mode != Reply::Mode::Trickle && r.fill == 0) return sendAll(c, head + r.body + r.tail);
    if (!sendAll(c, head)) return false;
    if (r.mode == Reply::Mode::Trickle) {
      for (char ch : r.body) {
        if (stop_ || !sendAll(c, std::string_view(&ch, 1))) return false;
        std::this_thread::sleep_for(r.trickle);
      }
      return true;
    }
    if (!sendAll(c, r.body)) return false;
    std::string block(64 * 1024, r.fillByte);
    for (uint64_t left = r.fill; left > 0 && !stop_;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
      if (!sendAll(c, std::string_view(block.data(), n))) return false;
      left -= n;
    }
    return !stop_ && sendAll(c, r.tail);
  }

  Script script_;
  intptr_t listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accepter_;
  std::mutex mu_;
  std::vector<std::thread> threads_;
  std::vector<Seen> seen_;
  int connections_ = 0;
};

// A network printer: records each connection's bytes; answers ESC ! ? with `status`.
class PrinterListener {
 public:
  explicit PrinterListener(uint8_t status = 0) : status_(status) {
    listener_ = listenLoopback(16, &port_);
    thread_ = std::thread([this] { serve(); });
  }
  PrinterListener(const PrinterListener&) = delete;
  PrinterListener& operator=(const PrinterListener&) = delete;
  ~PrinterListener() {
    stop_ = true;
    thread_.join();
    closeSocket(listener_);
  }

  std::string id() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

  // The bytes of every finished connection, in order.
  std::vector<std::string> jobs() {
    std::lock_guard lock(mu_);
    return jobs_;
  }
  // Waits (at most 20 s) until `n` connections have ended.
  std::vector<std::string> waitJobs(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return jobs_.size() >= n; });
    return jobs_;
  }
  // Called with the bytes so far after each arrival (the benchmark's finish line).
  void onBytes(std::function<void(const std::string&)> f) {
    std::lock_guard lock(mu_);
    onBytes_ = std::move(f);
  }

 private:
  void serve() {
    while (!stop_) {
      intptr_t c = acceptWithin(listener_, 50);
      if (c < 0) continue;
      std::string bytes;
      char buf[65536];
      while (!stop_) {
        int n = recvWithin(c, buf, sizeof buf, 50);
        if (n == -2) continue;
        if (n <= 0) break;
        bytes.append(buf, static_cast<size_t>(n));
        {
          std::lock_guard lock(mu_);
          if (onBytes_) onBytes_(bytes);
        }
        if (bytes.ends_with("\x1b!?")) sendAll(c, std::string(1, static_cast<char>(status_)));
      }
      closeSocket(c);
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(bytes));
      cv_.notify_all();
    }
  }

  uint8_t status_;
  intptr_t listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> jobs_;
  std::function<void(const std::string&)> onBytes_;
};

}  // namespace dv::testing
