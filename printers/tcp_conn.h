// A TCP client connection with a connect time-out and read and write
// deadlines: the socket layer of the network transport. Winsock on Windows,
// BSD sockets elsewhere.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "printers/transport.h"

namespace dv {

// Host and port of "host:port" or "[v6]:port"; a missing port gives
// `defaultPort`.
Result<std::pair<std::string, std::string>> splitHostPort(std::string_view address,
                                                          std::string_view defaultPort);

// Runs `job` on a thread of its own and waits for it until `deadline`; false
// when the time ran out. The job then finishes alone, so it must own (share)
// everything it touches. Name lookups have no time-out of their own.
bool finishesBy(std::function<void()> job, std::chrono::steady_clock::time_point deadline);

class TcpConn final : public rw {
 public:
  using Clock = std::chrono::steady_clock;

  // Connects within `timeout` to "host:port".
  static Result<TcpConn> dial(std::string_view address, std::chrono::milliseconds timeout);

  TcpConn(TcpConn&& o) noexcept;
  TcpConn& operator=(TcpConn&& o) noexcept;
  TcpConn(const TcpConn&) = delete;
  TcpConn& operator=(const TcpConn&) = delete;
  ~TcpConn() override;

  void setWriteDeadline(Clock::time_point when) { writeDeadline_ = when; }
  void setReadDeadline(Clock::time_point when) override { readDeadline_ = when; }
  Result<> write(std::string_view data) override;
  Result<size_t> read(char* buf, size_t n) override;
  void close();

 private:
  TcpConn(intptr_t sock, std::string address) : sock_(sock), address_(std::move(address)) {}

  static constexpr intptr_t kInvalid = -1;
  intptr_t sock_ = kInvalid;
  std::string address_;
  Clock::time_point readDeadline_ = Clock::time_point::max();
  Clock::time_point writeDeadline_ = Clock::time_point::max();
};

}  // namespace dv
