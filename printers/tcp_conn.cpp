#include "printers/tcp_conn.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/format.h"

namespace dv {

Result<std::pair<std::string, std::string>> splitHostPort(std::string_view address,
                                                          std::string_view defaultPort) {
  std::string host, port;
  if (!address.empty() && address.front() == '[') {
    size_t close = address.find(']');
    if (close == std::string_view::npos) return fail(errorf("неверный адрес принтера %q", address));
    host = address.substr(1, close - 1);
    std::string_view rest = address.substr(close + 1);
    if (rest.empty()) {
      port = defaultPort;
    } else if (rest.front() == ':' && rest.size() > 1) {
      port = rest.substr(1);
    } else {
      return fail(errorf("неверный адрес принтера %q", address));
    }
  } else {
    size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) {
      host = address, port = defaultPort;
    } else {
      host = address.substr(0, colon);
      port = address.substr(colon + 1);
      // An IPv6 address needs brackets to carry a port.
      if (host.find(':') != std::string::npos || port.empty())
        return fail(errorf("неверный адрес принтера %q", address));
    }
  }
  if (host.empty()) return fail(errorf("неверный адрес принтера %q", address));
  return std::pair{host, port};
}

bool finishesBy(std::function<void()> job, std::chrono::steady_clock::time_point deadline) {
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  auto st = std::make_shared<State>();
  std::thread([st, job = std::move(job)] {
    job();
    std::lock_guard lock(st->mu);
    st->done = true;
    st->cv.notify_all();
  }).detach();
  std::unique_lock lock(st->mu);
  return st->cv.wait_until(lock, deadline, [&] { return st->done; });
}

TcpConn::TcpConn(TcpConn&& o) noexcept
    : sock_(o.sock_),
      address_(std::move(o.address_)),
      readDeadline_(o.readDeadline_),
      writeDeadline_(o.writeDeadline_) {
  o.sock_ = kInvalid;
}

TcpConn& TcpConn::operator=(TcpConn&& o) noexcept {
  if (this != &o) {
    close();
    sock_ = o.sock_, address_ = std::move(o.address_);
    readDeadline_ = o.readDeadline_, writeDeadline_ = o.writeDeadline_;
    o.sock_ = kInvalid;
  }
  return *this;
}

TcpConn::~TcpConn() { close(); }

}  // namespace dv
