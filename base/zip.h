// A zip archive writer: every entry Deflate-compressed (zlib), names in UTF-8
// (flagged as such, so Cyrillic names read back right), no encryption, no zip64.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/timefmt.h"

namespace dv {

struct ZipEntry {
  std::string name;  // slashes separate folders
  std::string data;
};

// The whole archive; `when` (local time) dates every entry. Fails for an entry
// or an archive beyond the 4 GiB the plain format can describe.
Result<std::string> zipArchive(const std::vector<ZipEntry>& entries, const LocalTime& when);

// The CRC-32 that zip files use.
uint32_t crc32Of(std::string_view data);

}  // namespace dv
