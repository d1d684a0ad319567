// gzip streams (zlib).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dv {

// Decompresses a gzip stream, reading at most `limit` bytes of output (what lies
// beyond is not read). A bad header or a damaged stream is an error.
Result<std::string> gunzip(std::string_view compressed, size_t limit);
std::string gzip(std::string_view data);
// Raw Deflate data, no frame (as zip entries hold it); below 4 GiB.
std::string deflateRaw(std::string_view data);

}  // namespace dv
