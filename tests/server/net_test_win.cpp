/*
 * Does the same loopback TCP work over Winsock, with SOCKET handles cast to intptr_t so that
 * callers see one interface. netListen starts the library, so it has to come before accepting,
 * receiving or sending. Waits go through select.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "net.h"

namespace dv::testing {

namespace {
void startup() {
  static std::once_flag once;
  // Listeners opened from several threads still start Winsock only once.
  std::call_once(once, [] {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  });
}
bool waitReadable(SOCKET s, int ms) {
  fd_set r;
  FD_ZERO(&r);
  FD_SET(s, &r);
  // 1500 ms becomes 1 s and 500,000 µs: the second field holds only the part below a second.
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  // Winsock ignores the first argument, which on POSIX would be the highest descriptor plus one.
  return ::select(0, &r, nullptr, nullptr, &tv) > 0;
}
}  // namespace

intptr_t netListen(uint16_t* port) {
  startup();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // SOCKET is unsigned, so a test for a value below zero would never catch the failure.
  if (s == INVALID_SOCKET) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 16) != 0) {
    ::closesocket(s);
    return -1;
  }
  int len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return static_cast<intptr_t>(s);
}

intptr_t netAccept(intptr_t listener, int ms) {
  if (!waitReadable(static_cast<SOCKET>(listener), ms)) return -1;
  SOCKET c = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  if (c == INVALID_SOCKET) return -1;
  BOOL one = TRUE;  // answers go out at once, not after the peer's delayed ACK
  ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return static_cast<intptr_t>(c);
}

int netRecv(intptr_t sock, char* buf, int n, int ms) {
  if (!waitReadable(static_cast<SOCKET>(sock), ms)) return -2;
  int got = ::recv(static_cast<SOCKET>(sock), buf, n, 0);
  return got < 0 ? -1 : got;
}

bool netSend(intptr_t sock, std::string_view data) {
  while (!data.empty()) {
    int n = ::send(static_cast<SOCKET>(sock), data.data(), static_cast<int>(data.size()), 0);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void netClose(intptr_t sock) {
  if (sock >= 0) ::closesocket(static_cast<SOCKET>(sock));
}

uint16_t netClosedPort() {
  uint16_t port = 0;
  // If listening fails, port stays 0 and netClose ignores the -1.
  intptr_t s = netListen(&port);
  netClose(s);
  return port;
}

}  // namespace dv::testing
