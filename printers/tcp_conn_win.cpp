// Winsock: non-blocking sockets, every wait bounded by select.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>
#include <mutex>

#include "base/files.h"
#include "base/format.h"
#include "base/utf.h"
#include "printers/tcp_conn.h"

namespace dv {
namespace {

using Clock = TcpConn::Clock;

// call_once makes dials running at the same time share one WSAStartup; a thread that arrives while
// it runs waits for it to end.
void startWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// Russian texts for the errors a printer connection meets; others as the system words them.
std::string socketErrorText(int code) {
  switch (code) {
    case WSAECONNREFUSED:
      return "в соединении отказано";
    case WSAECONNRESET:
      return "соединение сброшено принтером";
    case WSAECONNABORTED:
      return "соединение разорвано";
    case WSAETIMEDOUT:
      return "время ожидания истекло";
    case WSAEHOSTUNREACH:
      return "узел недоступен";
    case WSAENETUNREACH:
      return "сеть недоступна";
    default:
      return systemErrorText(code);
  }
}

// Takes the return value of GetAddrInfoW. Codes that do not concern names fall through to
// socketErrorText, and from there to the system's wording.
std::string resolveErrorText(int code) {
  switch (code) {
    case WSAHOST_NOT_FOUND:
      return "такого имени нет";
    case WSANO_DATA:
      return "у имени нет адреса";
    case WSATRY_AGAIN:
      return "сервер имён не ответил";
    case WSANO_RECOVERY:
      return "сбой сервера имён";
    case WSATYPE_NOT_FOUND:
      return "неверный порт";
    default:
      return socketErrorText(code);
  }
}

enum class Wait { Read, Write, Connect };

// Waits until the deadline: >0 ready, 0 timed out, <0 minus the error code.
int waitFor(SOCKET s, Wait what, Clock::time_point deadline) {
  for (;;) {
    // select overwrites the sets with its result, so they are filled anew on each pass; reusing
    // them after a pass with nothing ready would wait on empty sets.
    fd_set rd, wr, ex;
    FD_ZERO(&rd), FD_ZERO(&wr), FD_ZERO(&ex);
    if (what == Wait::Read)
      FD_SET(s, &rd);
    else
      FD_SET(s, &wr);
    // A failed non-blocking connect shows in the exception set.
    if (what == Wait::Connect) FD_SET(s, &ex);
    // A null ptv makes select wait without limit; it stays null only for the deadline
    // time_point::max().
    timeval tv{}, *ptv = nullptr;
    if (deadline != Clock::time_point::max()) {
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
      // A deadline already past becomes a zero time-out, so the socket is still checked once and
      // one that is ready counts as ready.
      if (left.count() < 0) left = std::chrono::microseconds(0);
      // Whole seconds and the rest are split: 2,500,000 µs left gives tv_sec 2 and tv_usec 500000.
      tv.tv_sec = static_cast<long>(left.count() / 1000000);
      tv.tv_usec = static_cast<long>(left.count() % 1000000);
      ptv = &tv;
    }
    int r = ::select(0, &rd, &wr, &ex, ptv);
    if (r == SOCKET_ERROR) return -WSAGetLastError();
    // select can come back a little early. Zero before the deadline is therefore not a time-out,
    // and the next pass waits for what is left.
    if (r == 0 && ptv && Clock::now() < deadline) continue;
    return r;
  }
}

// Dividing as double keeps the fraction: 1500 ms is formatted from 1.5, not 1.
std::string secondsText(std::chrono::milliseconds d) {
  return significantFloat(static_cast<double>(d.count()) / 1000.0);
}

}  // namespace

// Looks the name up, then tries its addresses in order until one connects. On failure the message
// carries the reason of the last address tried.
Result<TcpConn> TcpConn::dial(std::string_view address, std::chrono::milliseconds timeout) {
  startWinsock();
  auto hp = splitHostPort(address, "9100");
  if (!hp) return fail(hp.error());
  // Fixed before the lookup, so all steps draw on one allowance: with 5000 ms and a lookup of 2000
  // ms, 3000 ms remain for all the addresses together.
  auto deadline = Clock::now() + timeout;
  std::string target(address);

  // The lookup shares the connect time-out; a lookup that outlives it cleans up after itself.
  struct Lookup {
    // The strings live here because GetAddrInfoW gets pointers into them and may still be running
    // after dial has returned.
    std::wstring host, port;
    ADDRINFOW* list = nullptr;
    int rc = 0;
    ~Lookup() {
      if (list) FreeAddrInfoW(list);
    }
  };
  // Both dial and the lambda hold a share. The last to let go runs the destructor, so neither can
  // free the list under the other.
  auto lookup = std::make_shared<Lookup>();
  lookup->host = widen(hp->first), lookup->port = widen(hp->second);
  bool resolved = finishesBy(
      [lookup] {
        ADDRINFOW hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        lookup->rc =
            GetAddrInfoW(lookup->host.c_str(), lookup->port.c_str(), &hints, &lookup->list);
      },
      deadline);
  // Until finishesBy has reported success the lookup may still be writing rc and list, so they are
  // read only after this check.
  if (!resolved)
    return fail(
        errorf("нет связи с принтером %s: адрес не найден за %s с", target, secondsText(timeout)));
  if (lookup->rc != 0)
    return fail(errorf("нет связи с принтером %s: адрес не найден (%s)", target,
                       resolveErrorText(lookup->rc)));
  // Borrowed from lookup, which stays alive until dial returns; it must not be freed here.
  ADDRINFOW* list = lookup->list;
  // Stays as the reason only if the list is empty; each failed address replaces it.
  std::string why = "адрес не найден";
  for (ADDRINFOW* ai = list; ai; ai = ai->ai_next) {
    SOCKET s = ::socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (s == INVALID_SOCKET) {
      why = socketErrorText(WSAGetLastError());
      continue;
    }
    // Without this, connect would block for as long as the system likes and ignore the deadline.
    // write, read and the drain in close rely on the same mode.
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    int err = 0;
    if (::connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) == SOCKET_ERROR) {
      err = WSAGetLastError();
      // Would-block is the normal answer here: the connect has started and its outcome comes
      // later.
      if (err == WSAEWOULDBLOCK) {
        int w = waitFor(s, Wait::Connect, deadline);
        if (w == 0) {
          closesocket(s);
          why = format("нет ответа за %s с", secondsText(timeout));
          break;  // the time for all addresses is spent
        }
        // Being ready does not mean being connected. SO_ERROR replaces the would-block code in err
        // with the real outcome, 0 for success.
        int len = sizeof err;
        if (w < 0)
          err = -w;
        else if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0)
          err = WSAGetLastError();
      }
    }
    // The socket now belongs to the returned TcpConn; the other ways out of the loop body close it
    // or never had one.
    if (err == 0) return TcpConn(static_cast<intptr_t>(s), target);
    closesocket(s);
    why = socketErrorText(err);
  }
  return fail(errorf("нет связи с принтером %s: %s", target, why));
}

Result<> TcpConn::write(std::string_view data) {
  SOCKET s = static_cast<SOCKET>(sock_);
  while (!data.empty()) {
    // send takes an int length, so a larger piece is cut to 2^30 bytes and the loop sends the
    // rest.
    int chunk = data.size() > (1u << 30) ? (1 << 30) : static_cast<int>(data.size());
    int n = ::send(s, data.data(), chunk, 0);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    // A send that takes nothing yet reports no error is handled like a full buffer: wait, then try
    // again.
    int err = n == SOCKET_ERROR ? WSAGetLastError() : WSAEWOULDBLOCK;
    if (err != WSAEWOULDBLOCK)
      return fail(errorf("отправка на принтер %s: %s", address_, socketErrorText(err)));
    // The deadline is a point in time and is not moved as bytes go out, so all waits of one call
    // share it. It is looked at only when the system's buffer is full.
    int w = waitFor(s, Wait::Write, writeDeadline_);
    if (w == 0)
      return fail(errorf("отправка на принтер %s: принтер не принял данные вовремя", address_));
    if (w < 0) return fail(errorf("отправка на принтер %s: %s", address_, socketErrorText(-w)));
  }
  return ok();
}

// Tries recv before waiting, so bytes that have already arrived are returned even when the read
// deadline has passed. The wait only signals readiness; the next pass does the reading.
Result<size_t> TcpConn::read(char* buf, size_t n) {
  SOCKET s = static_cast<SOCKET>(sock_);
  int want = n > (1u << 30) ? (1 << 30) : static_cast<int>(n);
  for (;;) {
    int got = ::recv(s, buf, want, 0);
    if (got >= 0) return static_cast<size_t>(got);
    int err = WSAGetLastError();
    if (err != WSAEWOULDBLOCK)
      return fail(errorf("ответ принтера %s: %s", address_, socketErrorText(err)));
    int w = waitFor(s, Wait::Read, readDeadline_);
    if (w == 0) return fail(errorf("ответ принтера %s: нет ответа", address_));
    if (w < 0) return fail(errorf("ответ принтера %s: %s", address_, socketErrorText(-w)));
  }
}

void TcpConn::close() {
  if (sock_ == kInvalid) return;
  SOCKET s = static_cast<SOCKET>(sock_);
  // Cleared before the socket is closed, so a second close returns at once and cannot hit a handle
  // the system has given out again.
  sock_ = kInvalid;
  // Unread bytes at close make the system reset the connection, which can drop
  // data still on its way: end our side first and take what the printer sent.
  ::shutdown(s, SD_SEND);
  char sink[512];
  // recv does not block, so the loop ends once nothing is pending. The limit of 128 rounds of 512
  // bytes, 64 KiB, keeps a printer that never stops sending from holding up the close.
  for (int i = 0; i < 128 && ::recv(s, sink, sizeof sink, 0) > 0; ++i) {
  }
  closesocket(s);
}

}  // namespace dv
