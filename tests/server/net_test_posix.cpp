/*
 * Implements loopback TCP for the tests on poll and BSD sockets, with descriptors carried as
 * intptr_t. A caller listens, accepts, then receives and sends on the accepted socket and closes
 * both. Accepting and receiving first wait for readiness under the caller's time limit.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include "net.h"

namespace dv::testing {

namespace {
bool waitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  // A peer that closed or failed also makes poll return above zero, so the recv that follows tells
  // the end (0) from an error (-1).
  return ::poll(&p, 1, ms) > 0;
}
}  // namespace

intptr_t netListen(uint16_t* port) {
  std::signal(SIGPIPE, SIG_IGN);  // a client that went away must not end the test
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 16) != 0) {
    ::close(s);
    return -1;
  }
  // The bind asked for port 0 and the kernel chose one, so the real number has to be read back.
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return s;
}

intptr_t netAccept(intptr_t listener, int ms) {
  if (!waitReadable(static_cast<int>(listener), ms)) return -1;
  int c = ::accept(static_cast<int>(listener), nullptr, nullptr);
  if (c < 0) return -1;
  int one = 1;  // answers go out at once, not after the peer's delayed ACK
  ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return c;
}

int netRecv(intptr_t sock, char* buf, int n, int ms) {
  if (!waitReadable(static_cast<int>(sock), ms)) return -2;
  ssize_t got = ::recv(static_cast<int>(sock), buf, static_cast<size_t>(n), 0);
  return got < 0 ? -1 : static_cast<int>(got);
}

bool netSend(intptr_t sock, std::string_view data) {
  // send may take only part of the data, so the rest goes round again; empty data succeeds without
  // a call.
  while (!data.empty()) {
    ssize_t n = ::send(static_cast<int>(sock), data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void netClose(intptr_t sock) {
  if (sock >= 0) ::close(static_cast<int>(sock));
}

uint16_t netClosedPort() {
  uint16_t port = 0;
  intptr_t s = netListen(&port);
  netClose(s);
  return port;
}

}  // namespace dv::testing
