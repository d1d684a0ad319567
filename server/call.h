// The request frame: every talk with the server is a JSON POST to a path under
// the configured address, answered with JSON.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/http.h"
#include "core/config.h"

namespace dv {

// The one client for server requests: 30 s for a whole request.
http::Client& serverClient();

// "Dorvanelle/0.8.0 (windows)"
std::string userAgent();

struct CallResult {
  int status = 0;              // 0 when no answer came
  std::optional<Error> error;  // none on success
  explicit operator bool() const { return !error; }
};

// Reads the answer body (a JSON text) into the caller's record; a failure
// means the body is not the JSON expected. The body is the reader's to take
// apart (a job's data can be most of it).
using AnswerReader = std::function<Result<>(std::string& body)>;

// POST `request` (a JSON text) to Server + path. Failures: no answer (status
// 0 and the client's error); an answer below 300 that `answer` cannot read
// ("сервер ответил не JSON: %.200s"); an answer of 300 or more (the server's
// `error` text, else "HTTP %d"). Never retries, never logs.
CallResult call(const Config& cfg, std::string_view path, std::string_view request,
                const AnswerReader& answer = {});
// The same through another client (tests give one with a short time limit).
CallResult callWith(http::Client& client, const Config& cfg, std::string_view path,
                    std::string_view request, const AnswerReader& answer = {});
// For answers that carry a secret (a pairing's token, a chat pass): an answer
// that cannot be read fails with "сервер ответил не JSON" alone, never with the
// body, which may hold the secret and would end up in the log.
CallResult callSecret(const Config& cfg, std::string_view path, std::string_view request,
                      const AnswerReader& answer);
CallResult callSecretWith(http::Client& client, const Config& cfg, std::string_view path,
                          std::string_view request, const AnswerReader& answer);

// The error text of an answer of 300 or more: its `error` cut to a few hundred
// characters (a server can send megabytes of it, into every log line), else "HTTP %d".
std::string errorAnswerText(int status, std::string_view body);

}  // namespace dv
