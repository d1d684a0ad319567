// BSD sockets: non-blocking, every wait bounded by poll.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/files.h"
#include "base/format.h"
#include "printers/tcp_conn.h"

namespace dv {
namespace {

using Clock = TcpConn::Clock;

// Russian texts for the errors a printer connection meets; others as the system words them.
std::string socketErrorText(int code) {
  switch (code) {
    case ECONNREFUSED:
      return "в соединении отказано";
    case ECONNRESET:
      return "соединение сброшено принтером";
    case EPIPE:
      return "соединение закрыто принтером";
    case ETIMEDOUT:
      return "время ожидания истекло";
    case EHOSTUNREACH:
      return "узел недоступен";
    case ENETUNREACH:
      return "сеть недоступна";
    default:
      return systemErrorText(code);
  }
}

// getaddrinfo returns EAI codes of its own rather than errno values, so they need a separate
// table. EAI_NODATA is not defined everywhere, hence the guard.
std::string resolveErrorText(int rc) {
  switch (rc) {
    case EAI_NONAME:
      return "такого имени нет";
#ifdef EAI_NODATA
    case EAI_NODATA:
      return "у имени нет адреса";
#endif
    case EAI_AGAIN:
      return "сервер имён не ответил";
    case EAI_FAIL:
      return "сбой сервера имён";
    case EAI_SERVICE:
      return "неверный порт";
    case EAI_SYSTEM:
      return socketErrorText(errno);
    default:
      return ::gai_strerror(rc);
  }
}

// Gives poll its time-out: -1 waits without end, 0 only checks. Longer waits are cut to ten
// minutes so the count fits an int; with 1500000 ms left, waitFor polls for 600000, 600000 and
// then 300000.
int msUntil(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 600000 ? 600000 : static_cast<int>(left);
}

// Waits for `events` until the deadline: >0 ready, 0 timed out, <0 errno.
int waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    int ms = msUntil(deadline);
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, ms);
    // A signal only interrupts the wait; the next round works out the remaining time afresh, so
    // interruptions do not extend the deadline.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -errno;
    // Zero from poll is not yet a time-out: msUntil caps long waits and drops fractions of a
    // millisecond, so the clock decides.
    if (r == 0 && deadline != Clock::time_point::max() && Clock::now() < deadline) continue;
    return r;
  }
}

std::string secondsText(std::chrono::milliseconds d) {
  return significantFloat(static_cast<double>(d.count()) / 1000.0);
}

}  // namespace

Result<TcpConn> TcpConn::dial(std::string_view address, std::chrono::milliseconds timeout) {
  auto hp = splitHostPort(address, "9100");
  if (!hp) return fail(hp.error());
  // One absolute deadline covers the lookup and the connects to all addresses together.
  auto deadline = Clock::now() + timeout;
  std::string target(address);

  // The lookup shares the connect time-out; a lookup that outlives it cleans up after itself.
  struct Lookup {
    std::string host, port;
    addrinfo* list = nullptr;
    int rc = 0;
    ~Lookup() {
      if (list) ::freeaddrinfo(list);
    }
  };
  // Shared by this function and the lookup thread; whichever lets go last frees the address list.
  // After a time-out the thread may still be writing here, so the fields are read only once
  // finishesBy has returned true.
  auto lookup = std::make_shared<Lookup>();
  lookup->host = hp->first, lookup->port = hp->second;
  bool resolved = finishesBy(
      [lookup] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        lookup->rc =
            ::getaddrinfo(lookup->host.c_str(), lookup->port.c_str(), &hints, &lookup->list);
      },
      deadline);
  if (!resolved)
    return fail(
        errorf("нет связи с принтером %s: адрес не найден за %s с", target, secondsText(timeout)));
  if (lookup->rc != 0)
    return fail(errorf("нет связи с принтером %s: адрес не найден (%s)", target,
                       resolveErrorText(lookup->rc)));
  addrinfo* list = lookup->list;
  std::string why = "адрес не найден";
  // Tries the addresses in the resolver's order and takes the first that connects; `why` keeps the
  // latest failure for the final message.
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      why = socketErrorText(errno);
      continue;
    }
    int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    int err = r == 0 ? 0 : errno;
    // An interrupted connect goes on in the background just like one in progress, so both wait for
    // the socket to become writable.
    if (err == EINPROGRESS || err == EINTR) {
      int w = waitFor(fd, POLLOUT, deadline);
      if (w == 0) {
        ::close(fd);
        why = format("нет ответа за %s с", secondsText(timeout));
        break;  // the time for all addresses is spent
      }
      // A failed connect also makes the socket writable; SO_ERROR tells the two apart, leaving 0
      // in `err` on success.
      socklen_t len = sizeof err;
      if (w < 0)
        err = -w;
      else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    }
    // The connection now owns the descriptor; on the other ways out of this loop body it is closed
    // here.
    if (err == 0) return TcpConn(fd, target);
    ::close(fd);
    why = socketErrorText(err);
  }
  return fail(errorf("нет связи с принтером %s: %s", target, why));
}

Result<> TcpConn::write(std::string_view data) {
  int fd = static_cast<int>(sock_);
  while (!data.empty()) {
    // Without MSG_NOSIGNAL, writing to a connection the printer has closed would raise SIGPIPE,
    // which by default ends the process, instead of returning EPIPE.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      // The system may take only part of the data; the rest goes out in the next round.
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    // A send that took nothing counts as a full buffer, so the loop waits instead of spinning.
    int err = n < 0 ? errno : EAGAIN;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EWOULDBLOCK)
      return fail(errorf("отправка на принтер %s: %s", address_, socketErrorText(err)));
    int w = waitFor(fd, POLLOUT, writeDeadline_);
    if (w == 0)
      return fail(errorf("отправка на принтер %s: принтер не принял данные вовремя", address_));
    if (w < 0) return fail(errorf("отправка на принтер %s: %s", address_, socketErrorText(-w)));
  }
  return ok();
}

Result<size_t> TcpConn::read(char* buf, size_t n) {
  int fd = static_cast<int>(sock_);
  for (;;) {
    ssize_t got = ::recv(fd, buf, n, 0);
    // Zero bytes is a success here: the printer has ended its side, and the caller must tell that
    // from data.
    if (got >= 0) return static_cast<size_t>(got);
    int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EWOULDBLOCK)
      return fail(errorf("ответ принтера %s: %s", address_, socketErrorText(err)));
    int w = waitFor(fd, POLLIN, readDeadline_);
    if (w == 0) return fail(errorf("ответ принтера %s: нет ответа", address_));
    if (w < 0) return fail(errorf("ответ принтера %s: %s", address_, socketErrorText(-w)));
  }
}

void TcpConn::close() {
  if (sock_ == kInvalid) return;
  int fd = static_cast<int>(sock_);
  // Cleared first, so a second call, such as the destructor's after an explicit close, returns at
  // once and cannot close a reused descriptor number.
  sock_ = kInvalid;
  // Unread bytes at close make the system reset the connection, which can drop
  // data still on its way: end our side first and take what the printer sent.
  ::shutdown(fd, SHUT_WR);
  char sink[512];
  // The socket does not block, so this takes only what has already arrived and stops at the end of
  // the stream or an error. The count limits it to 128 × 512 = 65536 bytes, so a printer that
  // keeps sending cannot hold up the close.
  for (int i = 0; i < 128 && ::recv(fd, sink, sizeof sink, 0) > 0; ++i) {
  }
  ::close(fd);
}

}  // namespace dv
