// Winsock under TcpConn.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "base/files.h"
#include "base/utf.h"
#include "printers/tcp_socket.h"

namespace dv::tcpsock {
namespace {

// Called by lookup and open, which can come first; the other functions need a socket that open has
// already made.
void startWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// One table serves both socket and lookup errors, because GetAddrInfoW returns codes from the same
// WSA range as WSAGetLastError.
Failure fromCode(int code) {
  switch (code) {
    case 0:
      return {};
    // A non-blocking connect reports WSAEWOULDBLOCK while under way, so startConnect yields
    // WouldBlock for it.
    case WSAEWOULDBLOCK:
    case WSAEINPROGRESS:
    case WSAEINTR:
      return {Fault::WouldBlock, ""};
    case WSAECONNREFUSED:
      return {Fault::Refused, ""};
    case WSAECONNRESET:
      return {Fault::Reset, ""};
    case WSAESHUTDOWN:
      return {Fault::PeerClosed, ""};
    case WSAECONNABORTED:
      return {Fault::Aborted, ""};
    case WSAETIMEDOUT:
      return {Fault::TimedOut, ""};
    case WSAEHOSTUNREACH:
      return {Fault::HostUnreachable, ""};
    case WSAENETUNREACH:
      return {Fault::NetUnreachable, ""};
    case WSAHOST_NOT_FOUND:
      return {Fault::NoSuchName, ""};
    case WSANO_DATA:
      return {Fault::NameHasNoAddress, ""};
    case WSATRY_AGAIN:
      return {Fault::NameServerSilent, ""};
    case WSANO_RECOVERY:
      return {Fault::NameServerFailed, ""};
    case WSATYPE_NOT_FOUND:
      return {Fault::BadPort, ""};
    default:
      return {Fault::Other, systemErrorText(code)};
  }
}

// Must be called straight after the failed call, before another Winsock call can replace the
// thread's error code.
Failure lastError() { return fromCode(WSAGetLastError()); }

// Winsock calls take an int length.
int clampInt(size_t n) { return n > (1u << 30) ? (1 << 30) : static_cast<int>(n); }

}  // namespace

std::vector<Address> lookup(const std::string& host, const std::string& port, Failure* why) {
  startWinsock();
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* list = nullptr;
  // The widened strings are temporaries that live until the end of this statement, long enough for
  // the call to use their pointers.
  int rc = GetAddrInfoW(widen(host).c_str(), widen(port).c_str(), &hints, &list);
  if (rc != 0) {
    *why = fromCode(rc);
    return {};
  }
  // Copied before the list is freed; the result keeps no pointer into it.
  std::vector<Address> out = copyAddresses(list);
  FreeAddrInfoW(list);
  return out;
}

Socket open(const Address& a, Failure* why) {
  startWinsock();
  SOCKET s = ::socket(a.family, a.type, a.protocol);
  if (s == INVALID_SOCKET) {
    *why = lastError();
    return kNoSocket;
  }
  // The socket call is given no non-blocking flag, so the mode is set in a second step, before the
  // socket is handed out.
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  return static_cast<Socket>(s);
}

Failure startConnect(Socket s, const Address& a) {
  if (::connect(static_cast<SOCKET>(s), reinterpret_cast<const sockaddr*>(a.bytes.data()),
                static_cast<int>(a.bytes.size())) == 0)
    return {};
  return lastError();
}

Failure connectResult(Socket s) {
  // Stays 0 when the connect succeeded, which fromCode turns into an empty Failure.
  int err = 0;
  int len = sizeof err;
  if (getsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err),
                 &len) != 0)
    return lastError();
  return fromCode(err);
}

void setSendBuffer(Socket s, int bytes) {
  setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes),
             sizeof bytes);
}

// Ready for Want::Write can also mean that the connect failed, so connectResult has to be asked
// before the socket is used.
int poll(Socket s, Want want, int ms, Failure* why) {
  SOCKET sock = static_cast<SOCKET>(s);
  // A Winsock fd_set is a list of handles, not a bit mask, so a single socket fits whatever its
  // value.
  fd_set ready, failed;
  FD_ZERO(&ready), FD_ZERO(&failed);
  FD_SET(sock, &ready);
  // A failed non-blocking connect shows in the exception set, not as writable.
  if (want == Want::Write) FD_SET(sock, &failed);
  // 1500 ms becomes 1 s and 500000 µs. For a negative ms the value is computed but not used, as
  // select then gets a null time-out and waits without limit.
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  // Winsock ignores the first argument. The set that is not wanted is passed as null; `failed` may
  // be empty because `ready` always holds the socket.
  int r = ::select(0, want == Want::Read ? &ready : nullptr, want == Want::Write ? &ready : nullptr,
                   &failed, ms < 0 ? nullptr : &tv);
  if (r == SOCKET_ERROR) {
    *why = lastError();
    return -1;
  }
  return r;
}

size_t send(Socket s, std::string_view data, Failure* why) {
  // At most 2^30 bytes are offered per call and fewer may be taken, so the caller goes on from the
  // returned count.
  int n = ::send(static_cast<SOCKET>(s), data.data(), clampInt(data.size()), 0);
  if (n > 0) return static_cast<size_t>(n);
  *why = n == SOCKET_ERROR ? lastError() : Failure{Fault::WouldBlock, ""};
  return 0;
}

size_t recv(Socket s, char* buf, size_t n, Failure* why) {
  int got = ::recv(static_cast<SOCKET>(s), buf, clampInt(n), 0);
  // Zero means the peer has ended its side and leaves `why` as it was; the caller must pass in an
  // empty one.
  if (got >= 0) return static_cast<size_t>(got);
  *why = lastError();
  return 0;
}

// Ends only the sending direction; recv still delivers what the peer sends.
void shutdownSend(Socket s) { ::shutdown(static_cast<SOCKET>(s), SD_SEND); }
void close(Socket s) { closesocket(static_cast<SOCKET>(s)); }

}  // namespace dv::tcpsock
