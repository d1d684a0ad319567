#include "server/call.h"

#include <chrono>

#include "base/format.h"
#include "base/json.h"
#include "base/utf.h"
#include "build_settings.h"
#include "server/answer_limits.h"

namespace dv {

http::Client& serverClient() {
  // Never destroyed: background threads may still be in a request at exit.
  static http::Client* client =
      new http::Client(http::Options{.timeout = std::chrono::seconds(30)});
  return *client;
}

std::string userAgent() { return std::string("Dorvanelle/") + build::kVersion + " (windows)"; }

std::string errorAnswerText(int status, std::string_view body) {
  if (auto j = parseJson(body)) {
    std::string text;
    if (readString(*j, "error", text) && !text.empty()) return clipped(text);
  }
  return format("HTTP %d", status);
}

namespace {

CallResult send(http::Client& client, const Config& cfg, std::string_view path,
                std::string_view request, const AnswerReader& answer, bool secret) {
  http::Request req;
  req.method = "POST";
  req.url = cfg.Server + std::string(path);
  req.headers = {{"Content-Type", "application/json"}, {"User-Agent", userAgent()}};
  if (std::string token = cfg.token(); !token.empty())
    req.headers.emplace_back("Authorization", "Bearer " + token);
  req.body = std::string(request);
  req.maxBody = answerLimit(path);

  auto resp = client.send(req);
  if (!resp) return {0, resp.error()};
  // A body cut short (read error, size cap) is used as far as it came.
  std::string& body = resp->body;
  const int status = resp->status;
  // The reader may take the body apart: the error text is made first, and
  // what a decoding failure quotes of it is kept (200 characters of up to 4 bytes).
  const std::string errorText = status < 300 ? std::string() : errorAnswerText(status, body);
  if (answer) {
    const std::string head = body.substr(0, 800);
    if (auto decoded = answer(body); !decoded && status < 300) {
      // An answer the time limit cut short says so: its missing end is no
      // fault of the server's JSON.
      if (resp->bodyError && resp->bodyError->is(http::errTimeout))
        return {status, errorf("%s %s: %w", req.method, req.url, *resp->bodyError)};
      if (secret) return {status, Error("сервер ответил не JSON")};
      return {status, Error(format("сервер ответил не JSON: %.200s", head))};
    }
  }
  if (status < 300) return {status, std::nullopt};
  return {status, Error(errorText)};
}

}  // namespace

CallResult callWith(http::Client& client, const Config& cfg, std::string_view path,
                    std::string_view request, const AnswerReader& answer) {
  return send(client, cfg, path, request, answer, false);
}

CallResult callSecretWith(http::Client& client, const Config& cfg, std::string_view path,
                          std::string_view request, const AnswerReader& answer) {
  return send(client, cfg, path, request, answer, true);
}

CallResult call(const Config& cfg, std::string_view path, std::string_view request,
                const AnswerReader& answer) {
  return callWith(serverClient(), cfg, path, request, answer);
}

CallResult callSecret(const Config& cfg, std::string_view path, std::string_view request,
                      const AnswerReader& answer) {
  return callSecretWith(serverClient(), cfg, path, request, answer);
}

}  // namespace dv
