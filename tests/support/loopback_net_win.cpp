// Socket calls of the tests' loopback servers and printers, Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "loopback_net.h"

namespace dv::testing {
namespace {

void start() {
  // A static local is initialised once, even when several threads arrive together, so each later
  // call finds Winsock already started.
  static bool started = [] {
    WSADATA d;
    return WSAStartup(MAKEWORD(2, 2), &d) == 0;
  }();
  (void)started;
}

intptr_t bound(uint16_t port, int backlog, uint16_t* out) {
  start();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return -1;
  // Without this another program could bind the same port beside us.
  BOOL excl = TRUE;
  // The option has to be set before bind to have an effect on it.
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&excl), sizeof excl);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  int len = sizeof a;
  // The steps depend on each other: getsockname can report the chosen port only after bind, and
  // the first failure skips the rest and closes the socket.
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    closesocket(s);
    return -1;
  }
  if (out) *out = ntohs(a.sin_port);
  return static_cast<intptr_t>(s);
}

bool readable(intptr_t s, int ms) {
  fd_set rd;
  FD_ZERO(&rd);
  FD_SET(static_cast<SOCKET>(s), &rd);
  // timeval wants seconds and microseconds apart: 1500 ms becomes 1 s and 500000 µs.
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  // Winsock ignores the first argument, which BSD sockets need as the highest descriptor plus one.
  // A timeout gives 0 and an error a negative number, and both read as not ready.
  return ::select(0, &rd, nullptr, nullptr, &tv) > 0;
}

}  // namespace

intptr_t listenLoopback(int backlog, uint16_t* port) { return bound(0, backlog, port); }
intptr_t listenLoopbackOn(uint16_t port) { return bound(port, 8, nullptr); }

intptr_t acceptWithin(intptr_t listener, int ms) {
  if (!readable(listener, ms)) return -1;
  SOCKET s = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return -1;
  BOOL one = TRUE;  // answers go out at once, not after the peer's delayed ACK
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return static_cast<intptr_t>(s);
}

int recvWithin(intptr_t sock, char* buf, int n, int ms) {
  // Silence is told apart before recv is called, so 0 from recv still means that the peer closed
  // its side.
  if (!readable(sock, ms)) return -2;
  int got = ::recv(static_cast<SOCKET>(sock), buf, n, 0);
  return got < 0 ? -1 : got;
}

bool sendAll(intptr_t sock, std::string_view data) {
  while (!data.empty()) {
    // A short send is normal. The loop drops what was taken and offers the rest, and an empty
    // `data` returns true without a call.
    int n = ::send(static_cast<SOCKET>(sock), data.data(), static_cast<int>(data.size()), 0);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void closeSocket(intptr_t sock) {
  if (sock >= 0) closesocket(static_cast<SOCKET>(sock));
}

uint16_t closedPort() {
  uint16_t port = 0;
  // The port is learned from a real listener that is closed at once, and it stays 0 if the
  // listener could not be made.
  closeSocket(listenLoopback(1, &port));
  return port;
}

}  // namespace dv::testing
