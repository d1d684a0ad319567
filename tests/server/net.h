// The few socket calls the tests' loopback servers need (Winsock or BSD sockets).
#pragma once

#include <cstdint>
#include <string_view>

namespace dv::testing {

// A listening socket on 127.0.0.1 at an ephemeral port; -1 on failure.
intptr_t netListen(uint16_t* port);
// The accepted socket, or -1 when nothing came within `ms`.
intptr_t netAccept(intptr_t listener, int ms);
// Bytes read, 0 at the peer's end, -1 an error, -2 nothing within `ms`.
int netRecv(intptr_t sock, char* buf, int n, int ms);
bool netSend(intptr_t sock, std::string_view data);
void netClose(intptr_t sock);
// A port on 127.0.0.1 where nothing listens (bound, then closed).
uint16_t netClosedPort();

}  // namespace dv::testing
