// SHA-256 (libgcrypt).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dv {

// Sets libgcrypt up once; every direct user of libgcrypt calls it first.
void initGcrypt();

// The raw 32-byte digest.
std::string sha256(std::string_view data);
// 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);
// Digest of a file's content, read in pieces; an error when it cannot be read.
Result<std::string> fileSHA256(const std::filesystem::path& path);

}  // namespace dv
