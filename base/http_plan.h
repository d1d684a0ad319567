// Decisions of the Windows HTTP transport that need no Windows: which time
// limit fires first, and where the proxy comes from. Kept portable so that
// both builds test them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace dv::http {

// One hop's limits. WinHTTP's own time-outs are sized from what is left of the
// overall limit, so that a phase WinHTTP bounds ends with its own error; the
// transport's wait for each asynchronous step ends a little later and then
// closes the request, which also ends phases that WinHTTP does not bound (a
// server that trickles its header lines resets WinHTTP's receive time-out with
// every byte).
struct HopLimits {
  int resolveMs = 0;  // WinHttpSetTimeouts; 0 is "no limit"
  int connectMs = 0;
  int sendMs = 0;
  int receiveMs = 0;
  std::optional<int> responseMs;  // WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT; none: the system's
  std::chrono::steady_clock::time_point waitUntil = std::chrono::steady_clock::time_point::max();
};

// How much later than the deadline the transport's own wait gives up.
inline constexpr std::chrono::milliseconds kWaitGrace{250};

// `deadline` max(): no overall limit (then only the connection and the
// per-read limits apply). `connectLimit` zero: none of its own.
HopLimits planHop(std::chrono::steady_clock::time_point deadline,
                  std::chrono::steady_clock::time_point now,
                  std::chrono::milliseconds connectLimit);

// The current user's proxy settings (Internet Options), as Windows 7 and 8
// give them to WinHTTP.
struct UserProxy {
  bool autoDetect = false;
  std::string autoConfigUrl;
  std::string proxy;   // "host:port" or "http=host:port;https=host:port"
  std::string bypass;  // "a.ru;*.b.ru;<local>"
};

struct ProxyPlan {
  enum class Kind {
    Direct,     // no proxy
    Named,      // `proxy`, bypassing `bypass`
    Automatic,  // the user's settings, automatic configuration included (Windows 8.1 and later)
    System,     // the machine-wide WinHTTP setting
  };
  Kind kind = Kind::System;
  std::string proxy;
  std::string bypass;
  bool fromEnvironment = false;  // the proxy may carry credentials
  // Names the WinHTTP session that serves this choice.
  std::string key() const;
};

// The environment first (`fromEnv` as proxyFor gives it: none, empty for
// "go direct", or the proxy), then the user's own setting: automatic where the
// system offers it, else the user's fixed proxy; else the machine-wide one.
// A configuration script without a fixed proxy on an older system falls back
// to the machine-wide setting.
ProxyPlan chooseProxy(const std::optional<std::string>& fromEnv, std::string_view noProxy,
                      bool automaticAvailable, const std::optional<UserProxy>& user);

}  // namespace dv::http
