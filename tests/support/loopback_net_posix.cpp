// Socket calls of the tests' loopback servers and printers, BSD sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include "loopback_net.h"

namespace dv::testing {
namespace {

intptr_t bound(uint16_t port, int backlog, uint16_t* out) {
  std::signal(SIGPIPE, SIG_IGN);  // a client that went away must not end the test
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  socklen_t len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(s);
    return -1;
  }
  if (out) *out = ntohs(a.sin_port);
  return s;
}

// poll also reports a hang-up or a socket error, so true covers the peer's end as well as data. A
// timeout and a failed poll both come out as false.
bool readable(intptr_t s, int ms) {
  pollfd p{static_cast<int>(s), POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

}  // namespace

// Port 0 asks the system for a free port. getsockname in bound reads back the number it chose, and
// that is what `port` receives. On failure `port` is left as it was.
intptr_t listenLoopback(int backlog, uint16_t* port) { return bound(0, backlog, port); }
intptr_t listenLoopbackOn(uint16_t port) { return bound(port, 8, nullptr); }

intptr_t acceptWithin(intptr_t listener, int ms) {
  if (!readable(listener, ms)) return -1;
  int s = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  if (s < 0) return -1;
  int one = 1;  // answers go out at once, not after the peer's delayed ACK
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

// The wait comes first so that silence gets its own answer, -2, and recv's 0 keeps its one
// meaning, the peer's end.
int recvWithin(intptr_t sock, char* buf, int n, int ms) {
  if (!readable(sock, ms)) return -2;
  ssize_t got = ::recv(static_cast<int>(sock), buf, static_cast<size_t>(n), 0);
  return got < 0 ? -1 : static_cast<int>(got);
}

bool sendAll(intptr_t sock, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data: if 4 of 10 bytes go out, the remaining 6 are sent on
    // the next turn. MSG_NOSIGNAL turns a vanished peer into an error return.
    ssize_t n = ::send(static_cast<int>(sock), data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void closeSocket(intptr_t sock) {
  if (sock >= 0) ::close(static_cast<int>(sock));
}

uint16_t closedPort() {
  uint16_t port = 0;
  // If no listener could be made, closeSocket ignores the -1 and the result stays 0.
  closeSocket(listenLoopback(1, &port));
  return port;
}

}  // namespace dv::testing
