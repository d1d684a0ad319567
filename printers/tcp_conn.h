// A TCP client connection with a connect time-out, a read deadline and a
// write stall limit: the network transport's connection, written once over the
// system's socket calls (tcp_socket.h).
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

  // A write fails only when the printer has taken no byte for this long, so a
  // long job to a printer that prints as it receives never runs out of time.
  void setWriteStall(std::chrono::milliseconds limit) { writeStall_ = limit; }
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
  std::chrono::milliseconds writeStall_ = std::chrono::milliseconds::max();
};

}  // namespace dv
