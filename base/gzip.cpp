#include "base/gzip.h"

#include <zlib.h>

namespace dv {

Result<std::string> gunzip(std::string_view in, size_t limit) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return fail("zlib не запустился");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[65536];
  int rc = Z_OK;
  while (out.size() < limit) {
    size_t room = std::min(sizeof buf, limit - out.size());
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = static_cast<uInt>(room);
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, room - z.avail_out);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) {
      std::string msg = z.msg ? z.msg : "поток gzip повреждён";
      inflateEnd(&z);
      if (rc == Z_BUF_ERROR) msg = "поток gzip оборван";
      return fail("gzip: " + msg);
    }
  }
  inflateEnd(&z);
  return out;
}

namespace {

// One deflate pass; the window bits choose the frame (16 + 15: gzip, -15: none).
std::string deflateWith(std::string_view data, int level, int windowBits) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string out;
  out.resize(deflateBound(&z, data.size()) + 32);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::string gzip(std::string_view data) { return deflateWith(data, 9, 16 + MAX_WBITS); }

std::string deflateRaw(std::string_view data) {
  return deflateWith(data, Z_DEFAULT_COMPRESSION, -MAX_WBITS);
}

}  // namespace dv
