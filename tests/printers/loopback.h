// A printer on 127.0.0.1 for the network transport's tests: it records every
// byte it receives and plays one behaviour (answer the status request with a
// chosen byte, stay mute, close early, stop reading, or take data slowly).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "loopback_net.h"

namespace dv::testing {

class LoopbackPrinter {
 public:
  enum class Mode {
    Answer,      // answers ESC ! ? with the status byte
    Mute,        // reads everything, never answers
    CloseAfter,  // closes once `count` bytes have arrived
    NoRead,      // accepts and never reads
    StopAfter,   // reads `count` bytes, then never again (the connection stays open)
    Slow,        // reads at most `count` bytes every 10 ms, and answers like Answer
  };

  explicit LoopbackPrinter(Mode mode, uint8_t status = 0, size_t count = 0, intptr_t listener = -1)
      : mode_(mode), status_(status), count_(count) {
    listener_ = listener >= 0 ? listener : listenLoopback(8, &port_);
    thread_ = std::thread([this] { serve(); });
  }
  LoopbackPrinter(const LoopbackPrinter&) = delete;
  LoopbackPrinter& operator=(const LoopbackPrinter&) = delete;
  ~LoopbackPrinter() {
    stop_ = true;
    thread_.join();
    closeSocket(listener_);
  }

  bool listening() const { return listener_ >= 0; }
  uint16_t port() const { return port_; }
  std::string id() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

  // Everything received on the first connection, once it has ended (at most 20 s).
  std::string received() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; });
    return bytes_;
  }

  // When the first byte arrived; the clock's zero while none has.
  std::chrono::steady_clock::time_point firstByte() {
    std::lock_guard lock(mu_);
    return firstByte_;
  }

 private:
  void serve() {
    intptr_t conn = -1;
    while (!stop_ && conn < 0) conn = acceptWithin(listener_, 50);
    if (conn < 0) return finish();
    char buf[65536];
    bool answered = false;
    while (!stop_) {
      size_t have = 0;
      {
        std::lock_guard lock(mu_);
        have = bytes_.size();
      }
      if (mode_ == Mode::NoRead || (mode_ == Mode::StopAfter && have >= count_)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      int want = sizeof buf;
      if (mode_ == Mode::CloseAfter && have >= count_) break;
      if (mode_ == Mode::CloseAfter || mode_ == Mode::StopAfter)
        want = static_cast<int>(std::min(sizeof buf, count_ - have));
      if (mode_ == Mode::Slow) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        want = static_cast<int>(std::min(sizeof buf, count_));
      }
      int n = recvWithin(conn, buf, want, 50);
      if (n == -2) continue;
      if (n <= 0) break;
      std::lock_guard lock(mu_);
      if (bytes_.empty()) firstByte_ = std::chrono::steady_clock::now();
      bytes_.append(buf, static_cast<size_t>(n));
      if ((mode_ == Mode::Answer || mode_ == Mode::Slow) && !answered &&
          bytes_.ends_with("\x1b!?")) {
        answered = true;
        sendAll(conn, std::string(1, static_cast<char>(status_)));
      }
    }
    closeSocket(conn);
    finish();
  }

  void finish() {
    std::lock_guard lock(mu_);
    done_ = true;
    cv_.notify_all();
  }

  Mode mode_;
  uint8_t status_;
  size_t count_;
  intptr_t listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string bytes_;
  std::chrono::steady_clock::time_point firstByte_{};
  bool done_ = false;
};

}  // namespace dv::testing
