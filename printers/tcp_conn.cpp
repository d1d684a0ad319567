#include "printers/tcp_conn.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/format.h"
#include "printers/tcp_socket.h"

namespace dv {
namespace {

using Clock = TcpConn::Clock;
using tcpsock::Failure;
using tcpsock::Fault;

// Russian texts for the faults a printer connection meets; others as the system words them.
std::string failureText(const Failure& f) {
  switch (f.fault) {
    case Fault::None:
    case Fault::WouldBlock:
      return "нет ответа";
    case Fault::Refused:
      return "в соединении отказано";
    case Fault::Reset:
      return "соединение сброшено принтером";
    case Fault::PeerClosed:
      return "соединение закрыто принтером";
    case Fault::Aborted:
      return "соединение разорвано";
    case Fault::TimedOut:
      return "время ожидания истекло";
    case Fault::HostUnreachable:
      return "узел недоступен";
    case Fault::NetUnreachable:
      return "сеть недоступна";
    case Fault::NoSuchName:
      return "такого имени нет";
    case Fault::NameHasNoAddress:
      return "у имени нет адреса";
    case Fault::NameServerSilent:
      return "сервер имён не ответил";
    case Fault::NameServerFailed:
      return "сбой сервера имён";
    case Fault::BadPort:
      return "неверный порт";
    case Fault::Other:
      return f.text;
  }
  return f.text;
}

std::string secondsText(std::chrono::milliseconds d) {
  return significantFloat(static_cast<double>(d.count()) / 1000.0);
}

// Milliseconds for one poll: -1 without a deadline, never past it.
int msUntil(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 600000 ? 600000 : static_cast<int>(left);
}

// Waits until the socket is ready or the deadline passes: >0 ready, 0 timed out, <0 failed.
int waitFor(tcpsock::Socket s, tcpsock::Want want, Clock::time_point deadline, Failure* why) {
  for (;;) {
    int r = tcpsock::poll(s, want, msUntil(deadline), why);
    // An early wake-up (a signal, the poll's own rounding) waits again.
    if (r == 0 && (deadline == Clock::time_point::max() || Clock::now() < deadline)) continue;
    return r;
  }
}

Clock::time_point after(std::chrono::milliseconds limit) {
  auto now = Clock::now();
  if (limit >=
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now))
    return Clock::time_point::max();
  return now + limit;
}

}  // namespace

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
      writeStall_(o.writeStall_) {
  o.sock_ = kInvalid;
}

TcpConn& TcpConn::operator=(TcpConn&& o) noexcept {
  if (this != &o) {
    close();
    sock_ = o.sock_, address_ = std::move(o.address_);
    readDeadline_ = o.readDeadline_, writeStall_ = o.writeStall_;
    o.sock_ = kInvalid;
  }
  return *this;
}

TcpConn::~TcpConn() { close(); }

Result<TcpConn> TcpConn::dial(std::string_view address, std::chrono::milliseconds timeout) {
  auto hp = splitHostPort(address, "9100");
  if (!hp) return fail(hp.error());
  auto deadline = Clock::now() + timeout;
  std::string target(address);

  // The lookup shares the connect time-out; a lookup that outlives it cleans up after itself.
  struct Lookup {
    std::string host, port;
    std::vector<tcpsock::Address> list;
    Failure why;
  };
  auto lookup = std::make_shared<Lookup>();
  lookup->host = hp->first, lookup->port = hp->second;
  bool resolved = finishesBy(
      [lookup] { lookup->list = tcpsock::lookup(lookup->host, lookup->port, &lookup->why); },
      deadline);
  if (!resolved)
    return fail(
        errorf("нет связи с принтером %s: адрес не найден за %s с", target, secondsText(timeout)));
  if (lookup->why)
    return fail(
        errorf("нет связи с принтером %s: адрес не найден (%s)", target, failureText(lookup->why)));
  std::string why = "адрес не найден";
  for (const tcpsock::Address& a : lookup->list) {
    Failure f;
    tcpsock::Socket s = tcpsock::open(a, &f);
    if (s == tcpsock::kNoSocket) {
      why = failureText(f);
      continue;
    }
    // The stall limit sees the printer's progress only as room in the send
    // buffer, and Linux reports room only once a third of it has drained: a
    // buffer of megabytes would hide a slow printer's progress for longer
    // than the limit. This size still fills any printer's link.
    tcpsock::setSendBuffer(s, 64 << 10);
    f = tcpsock::startConnect(s, a);
    if (f.fault == Fault::WouldBlock) {
      int w = waitFor(s, tcpsock::Want::Write, deadline, &f);
      if (w == 0) {
        tcpsock::close(s);
        why = format("нет ответа за %s с", secondsText(timeout));
        break;  // the time for all addresses is spent
      }
      if (w > 0) f = tcpsock::connectResult(s);
    }
    if (!f) return TcpConn(s, target);
    tcpsock::close(s);
    why = failureText(f);
  }
  return fail(errorf("нет связи с принтером %s: %s", target, why));
}

Result<> TcpConn::write(std::string_view data) {
  while (!data.empty()) {
    Failure f;
    size_t n = tcpsock::send(sock_, data, &f);
    if (n > 0) {
      data.remove_prefix(n);
      continue;
    }
    if (f.fault != Fault::WouldBlock)
      return fail(errorf("отправка на принтер %s: %s", address_, failureText(f)));
    // The stall limit starts again with every byte the printer takes.
    int w = waitFor(sock_, tcpsock::Want::Write, after(writeStall_), &f);
    if (w == 0)
      return fail(errorf("отправка на принтер %s: принтер не принял данные вовремя", address_));
    if (w < 0) return fail(errorf("отправка на принтер %s: %s", address_, failureText(f)));
  }
  return ok();
}

Result<size_t> TcpConn::read(char* buf, size_t n) {
  for (;;) {
    Failure f;
    size_t got = tcpsock::recv(sock_, buf, n, &f);
    if (!f) return got;
    if (f.fault != Fault::WouldBlock)
      return fail(errorf("ответ принтера %s: %s", address_, failureText(f)));
    int w = waitFor(sock_, tcpsock::Want::Read, readDeadline_, &f);
    if (w == 0) return fail(errorf("ответ принтера %s: нет ответа", address_));
    if (w < 0) return fail(errorf("ответ принтера %s: %s", address_, failureText(f)));
  }
}

void TcpConn::close() {
  if (sock_ == kInvalid) return;
  tcpsock::Socket s = std::exchange(sock_, kInvalid);
  // Unread bytes at close make the system reset the connection, which can drop
  // data still on its way: end our side first and take what the printer sent.
  tcpsock::shutdownSend(s);
  char sink[512];
  for (int i = 0; i < 128; ++i) {
    Failure f;
    if (tcpsock::recv(s, sink, sizeof sink, &f) == 0) break;
  }
  tcpsock::close(s);
}

}  // namespace dv
