// BSD sockets under TcpConn.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "printers/tcp_socket.h"

namespace dv::tcpsock {
namespace {

Failure fromErrno(int code) {
  switch (code) {
    case 0:
      return {};
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two values differ; where they are equal, a second case with the same
    // value would not compile.
    case EWOULDBLOCK:
#endif
    // EINPROGRESS is a connect under way and EINTR a call cut short by a signal. Neither is final,
    // so callers wait and try again.
    case EINPROGRESS:
    case EINTR:
      return {Fault::WouldBlock, ""};
    case ECONNREFUSED:
      return {Fault::Refused, ""};
    case ECONNRESET:
      return {Fault::Reset, ""};
    case EPIPE:
      return {Fault::PeerClosed, ""};
    case ECONNABORTED:
      return {Fault::Aborted, ""};
    case ETIMEDOUT:
      return {Fault::TimedOut, ""};
    case EHOSTUNREACH:
      return {Fault::HostUnreachable, ""};
    case ENETUNREACH:
      return {Fault::NetUnreachable, ""};
    default:
      return {Fault::Other, systemErrorText(code)};
  }
}

// getaddrinfo returns its own set of codes, which must not be passed to fromErrno.
Failure fromLookup(int rc) {
  switch (rc) {
    case EAI_NONAME:
      return {Fault::NoSuchName, ""};
#ifdef EAI_NODATA
    // Not every system's headers define this code, hence the guard.
    case EAI_NODATA:
      return {Fault::NameHasNoAddress, ""};
#endif
    case EAI_AGAIN:
      return {Fault::NameServerSilent, ""};
    case EAI_FAIL:
      return {Fault::NameServerFailed, ""};
    case EAI_SERVICE:
      return {Fault::BadPort, ""};
    // The real reason is in errno, so no other call may come between getaddrinfo and this line.
    case EAI_SYSTEM:
      return fromErrno(errno);
    default:
      return {Fault::Other, ::gai_strerror(rc)};
  }
}

}  // namespace

std::vector<Address> lookup(const std::string& host, const std::string& port, Failure* why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without the stream hint the same address can be listed once per socket type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) {
    *why = fromLookup(rc);
    return {};
  }
  // The copies own their sockaddr bytes, so the system's list can be freed at once.
  std::vector<Address> out = copyAddresses(list);
  ::freeaddrinfo(list);
  return out;
}

Socket open(const Address& a, Failure* why) {
  // Setting both flags in the socket call leaves no moment in which another thread's fork and exec
  // could inherit the descriptor.
  int fd = ::socket(a.family, a.type | SOCK_NONBLOCK | SOCK_CLOEXEC, a.protocol);
  if (fd < 0) *why = fromErrno(errno);
  return fd < 0 ? kNoSocket : fd;
}

Failure startConnect(Socket s, const Address& a) {
  int r = ::connect(static_cast<int>(s), reinterpret_cast<const sockaddr*>(a.bytes.data()),
                    static_cast<socklen_t>(a.bytes.size()));
  // A non-blocking connect normally ends in EINPROGRESS, which becomes WouldBlock; an immediate
  // success gives an empty Failure.
  return r == 0 ? Failure{} : fromErrno(errno);
}

Failure connectResult(Socket s) {
  int err = 0;
  socklen_t len = sizeof err;
  // Reading SO_ERROR also clears it, so the outcome can be asked for only once per connect.
  if (::getsockopt(static_cast<int>(s), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  return fromErrno(err);
}

void setSendBuffer(Socket s, int bytes) {
  ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

int poll(Socket s, Want want, int ms, Failure* why) {
  pollfd p{static_cast<int>(s), static_cast<short>(want == Want::Read ? POLLIN : POLLOUT), 0};
  int r = ::poll(&p, 1, ms);
  // An error or hang-up on the socket also counts as ready; the send, recv or connectResult that
  // follows tells what happened.
  if (r >= 0) return r;
  // The caller cannot tell this 0 from a time-out and has to check its own deadline.
  if (errno == EINTR) return 0;
  *why = fromErrno(errno);
  return -1;
}

size_t send(Socket s, std::string_view data, Failure* why) {
  // Without MSG_NOSIGNAL, writing to a connection the peer has closed raises SIGPIPE, which ends
  // the process by default; with it the call fails with EPIPE. Fewer bytes than offered may be
  // taken.
  ssize_t n = ::send(static_cast<int>(s), data.data(), data.size(), MSG_NOSIGNAL);
  if (n > 0) return static_cast<size_t>(n);
  *why = n < 0 ? fromErrno(errno) : Failure{Fault::WouldBlock, ""};
  return 0;
}

size_t recv(Socket s, char* buf, size_t n, Failure* why) {
  ssize_t got = ::recv(static_cast<int>(s), buf, n, 0);
  // At the peer's end `why` is left untouched, so the caller must pass in an empty one to tell the
  // end from a failure.
  if (got >= 0) return static_cast<size_t>(got);
  *why = fromErrno(errno);
  return 0;
}

void shutdownSend(Socket s) { ::shutdown(static_cast<int>(s), SHUT_WR); }
void close(Socket s) { ::close(static_cast<int>(s)); }

}  // namespace dv::tcpsock
