/*
 * Builds a zip archive in memory. For each entry zipArchive appends a local header, the name and
 * the packed data to out, and a matching record to central that points back to that header. The
 * directory and the end record follow the last entry, because they need the final offsets and
 * sizes. Sizes are checked before they are narrowed to the format's fields.
 */
#include "base/zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/gzip.h"

namespace dv {

namespace {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint16_t kVersion = 20;          // 2.0: Deflate
constexpr uint16_t kUtf8Names = 1u << 11;  // general purpose flag bit 11
constexpr uint16_t kDeflate = 8;

// Zip numbers are stored low byte first, whatever the machine's own order.
void put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}
void put32(std::string& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v & 0xffff));
  put16(out, static_cast<uint16_t>(v >> 16));
}

// MS-DOS date and time: two-second steps, years from 1980.
uint16_t dosTime(const LocalTime& t) {
  // 13:45:31 packs as 13 << 11 | 45 << 5 | 15 and reads back as 13:45:30.
  return static_cast<uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
}
uint16_t dosDate(const LocalTime& t) {
  // The year has seven bits, so 1980 + 127 = 2107 is the last one that fits.
  int year = t.year < 1980 ? 1980 : (t.year > 2107 ? 2107 : t.year);
  return static_cast<uint16_t>(((year - 1980) << 9) | (t.month << 5) | t.day);
}

// The largest 32-bit value itself is refused, as zip reserves it to say that the real number is in
// a zip64 record.
bool fits32(uint64_t v) { return v < std::numeric_limits<uint32_t>::max(); }

}  // namespace

uint32_t crc32Of(std::string_view data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const auto* p = reinterpret_cast<const Bytef*>(data.data());
  size_t left = data.size();
  while (left > 0) {
    // zlib takes the length as a uInt, so larger data goes in pieces of at most 1 GiB, each
    // continuing the same checksum.
    uInt n = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
    crc = crc32(crc, p, n);
    p += n;
    left -= n;
  }
  return static_cast<uint32_t>(crc);
}

Result<std::string> zipArchive(const std::vector<ZipEntry>& entries, const LocalTime& when) {
  std::string out;
  std::string central;
  const uint16_t time = dosTime(when), date = dosDate(when);
  for (const ZipEntry& e : entries) {
    if (!fits32(e.data.size()) || e.name.size() > 0xffff)
      return fail("файл слишком велик для архива: " + e.name);
    std::string packed = deflateRaw(e.data);
    const uint32_t crc = crc32Of(e.data);
    const uint64_t offset = out.size();
    // Data that does not compress can come out slightly larger than it went in, so the packed size
    // needs its own check.
    if (!fits32(offset + packed.size())) return fail("архив слишком велик");
    // These fields stand in the same order in both headers. Checksum and sizes are already known,
    // so no data descriptor has to follow the data.
    auto header = [&](std::string& s) {
      put16(s, kUtf8Names);
      put16(s, kDeflate);
      put16(s, time);
      put16(s, date);
      put32(s, crc);
      put32(s, static_cast<uint32_t>(packed.size()));
      put32(s, static_cast<uint32_t>(e.data.size()));
      put16(s, static_cast<uint16_t>(e.name.size()));
      put16(s, 0);  // extra field
    };
    put32(out, kLocalSig);
    put16(out, kVersion);
    header(out);
    out += e.name;
    out += packed;

    put32(central, kCentralSig);
    put16(central, kVersion);  // made by: MS-DOS attributes
    put16(central, kVersion);
    header(central);
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, 0);  // external attributes
    put32(central, static_cast<uint32_t>(offset));
    central += e.name;
  }
  if (entries.size() > 0xffff || !fits32(out.size() + central.size()))
    return fail("архив слишком велик");
  // Taken before central is appended, since this is where the directory starts.
  const uint32_t centralAt = static_cast<uint32_t>(out.size());
  out += central;
  put32(out, kEndSig);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint16_t>(entries.size()));
  put16(out, static_cast<uint16_t>(entries.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, centralAt);
  put16(out, 0);
  return out;
}

}  // namespace dv
