#include "base/http_plan.h"

#include <algorithm>

#include "base/http.h"

namespace dv::http {

HopLimits planHop(std::chrono::steady_clock::time_point deadline,
                  std::chrono::steady_clock::time_point now,
                  std::chrono::milliseconds connectLimit) {
  using namespace std::chrono;
  HopLimits l;
  int connectMs = static_cast<int>(std::clamp<int64_t>(connectLimit.count(), 0, INT32_MAX));
  if (deadline == steady_clock::time_point::max()) {
    l.connectMs = connectMs;
    l.sendMs = 30000;
    l.receiveMs = 30000;
    return l;
  }
  // At least 1 ms: 0 would mean no limit at all to WinHTTP.
  int left = static_cast<int>(
      std::clamp<int64_t>(duration_cast<milliseconds>(deadline - now).count(), 1, INT32_MAX));
  l.resolveMs = left;
  l.connectMs = connectMs > 0 ? std::min(connectMs, left) : left;
  l.sendMs = left;
  l.receiveMs = left;
  l.responseMs = left;
  l.waitUntil = std::max(deadline, now) + kWaitGrace;
  return l;
}

std::string ProxyPlan::key() const {
  switch (kind) {
    case Kind::Direct:
      return "direct";
    case Kind::Named:
      return "proxy " + proxy + " " + bypass;
    case Kind::Automatic:
      return "automatic";
    case Kind::System:
      break;
  }
  return "system";
}

ProxyPlan chooseProxy(const std::optional<std::string>& fromEnv, std::string_view noProxy,
                      bool automaticAvailable, const std::optional<UserProxy>& user) {
  ProxyPlan p;
  if (fromEnv) {
    if (fromEnv->empty()) {
      p.kind = ProxyPlan::Kind::Direct;
    } else {
      p.kind = ProxyPlan::Kind::Named;
      p.proxy = *fromEnv;
      p.bypass = proxyBypassList(noProxy);
      p.fromEnvironment = true;
    }
    return p;
  }
  if (automaticAvailable) {
    p.kind = ProxyPlan::Kind::Automatic;
    return p;
  }
  if (user && !user->proxy.empty()) {
    p.kind = ProxyPlan::Kind::Named;
    p.proxy = user->proxy;
    p.bypass = user->bypass;
    return p;
  }
  p.kind = ProxyPlan::Kind::System;
  return p;
}

}  // namespace dv::http
