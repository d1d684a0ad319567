// Pairing: an eight-character one-time code from the web application is sent
// to the server (/agent/claim), which answers with the token and device id
// the agent keeps in config.json.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "core/config.h"

namespace dv {

// "код не подошёл": the server refused the code (403).
extern const Error errCodeRejected;

// A pairing from the window wakes the job loop through this.
Signal& pairedSignal();

// Up to four readings of what the user typed (separators dropped, look-alike
// characters mapped onto the code alphabet); none when it cannot be a code.
std::vector<std::string> normalizeCode(std::string_view text);

// Claims `code` as given and stores the answer; a 403 gives errCodeRejected.
Result<> claimCode(Config& cfg, std::string_view code);
// The pair command: like claimCode, but a refusal keeps the server's own error.
Result<> pair(Config& cfg, std::string_view code);
// Tries the candidates in order and returns the text for the window.
std::string pairFromWindow(Config& cfg, const std::vector<std::string>& codes);

// The computer's name as the claim reports it; empty when it cannot be read.
std::string hostName();

}  // namespace dv
