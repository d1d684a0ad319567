// Resumable download of a file whose exact size is known in advance (update
// files, backup archives), and the file digest that checks what arrived.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/error.h"
#include "base/http.h"
#include "base/sha256.h"  // fileSHA256: the digest of a downloaded file

namespace dv {

// The client of downloads: no overall time limit (files are large and links
// slow); a stalled transfer is cut by fetchResume's own watch instead.
http::Client& downloadClient();

struct FetchOptions {
  // The stall watch looks at the byte count every `tick` and cancels the
  // request once nothing has arrived for more than `stallLimit`.
  std::chrono::milliseconds tick{15001};
  std::chrono::milliseconds stallLimit{60000};
  http::Client* client = nullptr;  // none: downloadClient()
};

// Brings `file` to exactly `size` bytes from `url`, continuing from the bytes
// already there with a Range request. A partial file is kept on a failure, for
// the next attempt; a file that can no longer be continued (larger than
// `size`, refused range) is deleted. Errors:
//   "сервер не узнал начатый файл, начну заново"   (416; the file is deleted)
//   "HTTP %d"                                       (any status but 200 or an asked-for 206)
//   "файл больше ожидаемого (%d байт)"              (the file is deleted)
//   "пришло %d из %d байт"                          (the body ended early)
//   "загрузка встала на %d из %d байт, докачаю"     (the stall watch cut it)
//   "оборвалось на %d из %d байт: %w"               (the connection broke)
// or the transport's or the file system's error unchanged.
Result<> fetchResume(const std::string& url, const std::filesystem::path& file, int64_t size,
                     const FetchOptions& options = {});

}  // namespace dv
