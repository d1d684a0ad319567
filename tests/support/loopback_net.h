// The few socket calls the tests' loopback servers and printers need (Winsock
// or BSD sockets), all on 127.0.0.1.
#pragma once

#include <cstdint>
#include <string_view>

namespace dv::testing {

intptr_t listenLoopback(int backlog, uint16_t* port);  // -1 on failure
intptr_t listenLoopbackOn(uint16_t port);              // -1 when the port is taken
// >0 the accepted socket, -1 nothing within `ms`.
intptr_t acceptWithin(intptr_t listener, int ms);
// Bytes read, 0 at the peer's end, -1 an error, -2 nothing within `ms`.
int recvWithin(intptr_t sock, char* buf, int n, int ms);
bool sendAll(intptr_t sock, std::string_view data);
void closeSocket(intptr_t sock);
// A port on 127.0.0.1 where nothing listens (bound, then closed).
uint16_t closedPort();

}  // namespace dv::testing
