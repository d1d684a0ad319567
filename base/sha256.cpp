/*
 * Computes SHA-256 with libgcrypt, over text in memory in one call or over a file in 64 KiB
 * pieces, so a large file is never loaded whole. Both paths run the one-time library set-up first.
 * sha256() returns the 32 raw bytes; the other two return them as hex.
 */
#include "base/sha256.h"

#include <gcrypt.h>

#include <mutex>

#include "base/encoding.h"
#include "base/files.h"

namespace dv {

void initGcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

std::string sha256(std::string_view data) {
  initGcrypt();
  std::string out(32, '\0');
  gcry_md_hash_buffer(GCRY_MD_SHA256, out.data(), data.data(), data.size());
  return out;
}

std::string sha256Hex(std::string_view data) { return hexLower(sha256(data)); }

Result<std::string> fileSHA256(const std::filesystem::path& path) {
  initGcrypt();
  auto f = File::open(path, File::Mode::Read);
  if (!f) return fail(f.error());
  gcry_md_hd_t h;
  if (gcry_md_open(&h, GCRY_MD_SHA256, 0) != 0) return fail("sha256 недоступен");
  char buf[65536];
  for (;;) {
    auto n = f->read(buf, sizeof buf);
    if (!n) {
      gcry_md_close(h);
      return fail(n.error());
    }
    if (*n == 0) break;
    gcry_md_write(h, buf, *n);
  }
  // The digest lies in memory owned by h, so it is copied before the handle is closed.
  std::string digest(reinterpret_cast<const char*>(gcry_md_read(h, GCRY_MD_SHA256)), 32);
  gcry_md_close(h);
  return hexLower(digest);
}

}  // namespace dv
