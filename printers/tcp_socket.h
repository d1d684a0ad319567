// The system's socket calls under TcpConn, one thin layer per system
// (tcp_socket_posix.cpp: BSD sockets, tcp_socket_win.cpp: Winsock). Sockets are
// non-blocking; every wait is one bounded poll, and TcpConn keeps the deadlines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dv::tcpsock {

using Socket = intptr_t;
inline constexpr Socket kNoSocket = -1;

// What went wrong, in the words TcpConn has a text for; Other carries the system's own text.
enum class Fault {
  None,
  WouldBlock,  // try again after a wait
  Refused,
  Reset,
  PeerClosed,
  Aborted,
  TimedOut,
  HostUnreachable,
  NetUnreachable,
  NoSuchName,
  NameHasNoAddress,
  NameServerSilent,
  NameServerFailed,
  BadPort,
  Other,
};

struct Failure {
  Fault fault = Fault::None;
  std::string text;  // the system's text, for Other
  explicit operator bool() const { return fault != Fault::None; }
};

// One address of a name lookup, copied out of the system's list.
struct Address {
  int family = 0, type = 0, protocol = 0;
  std::string bytes;  // the sockaddr
};

// Copies the system's list (addrinfo or ADDRINFOW, which share their fields).
template <class AddrInfo>
std::vector<Address> copyAddresses(const AddrInfo* list) {
  std::vector<Address> out;
  for (const AddrInfo* ai = list; ai; ai = ai->ai_next)
    out.push_back({ai->ai_family, ai->ai_socktype, ai->ai_protocol,
                   std::string(reinterpret_cast<const char*>(ai->ai_addr), ai->ai_addrlen)});
  return out;
}

// Blocks for as long as the system takes (TcpConn bounds it from outside).
std::vector<Address> lookup(const std::string& host, const std::string& port, Failure* why);

// A non-blocking socket for the address, kNoSocket on failure.
Socket open(const Address& a, Failure* why);
// Starts a connect: no failure (connected), WouldBlock (wait for Write, then
// ask connectResult), or the reason it failed.
Failure startConnect(Socket s, const Address& a);
Failure connectResult(Socket s);
// The system's send buffer for the socket, in bytes.
void setSendBuffer(Socket s, int bytes);

enum class Want { Read, Write };
// Waits at most `ms` (-1: no limit) until the socket can be read or written:
// >0 ready, 0 not within the time (or interrupted), <0 failed (see `why`).
int poll(Socket s, Want want, int ms, Failure* why);

// Bytes taken (>0), or 0 with `why` set (WouldBlock when the buffer is full).
size_t send(Socket s, std::string_view data, Failure* why);
// Bytes read; 0 without `why` at the peer's end.
size_t recv(Socket s, char* buf, size_t n, Failure* why);
void shutdownSend(Socket s);
void close(Socket s);

}  // namespace dv::tcpsock
