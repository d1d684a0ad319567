/*
 * Recovers the picture of the first label from printer commands in TSPL or ZPL. Each reader scans
 * its language for bitmap commands, collects them as bitmapParts with their position, and notes
 * whether the label is printed upside down. compose then paints the parts into one array with a
 * byte per dot and turns it if needed. A malformed or oversized bitmap gives nullopt for the whole
 * label rather than a partial picture; commands the readers do not know are passed over.
 */
#include "render/label_picture.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

namespace dv {

namespace {

// Pictures of absurd size are refused rather than allocated.
constexpr int kMaxDots = 8000;

// One bitmap command as found in the data. The languages disagree on polarity: TSPL prints a 0 bit
// black and keeps the default, ZPL prints a 1 bit black and sets blackIsOne.
struct bitmapPart {
  int x = 0, y = 0, bytesPerRow = 0, rows = 0;
  std::vector<uint8_t> bytes;  // bytesPerRow × rows, leftmost dot in the top bit
  bool blackIsOne = false;
};

// Takes an integer off the front of s along with the spaces on both sides. On failure neither s
// nor out changes, so callers can preset a default.
bool readInt(std::string_view& s, int& out) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), out);
  if (ec != std::errc()) return false;
  s.remove_prefix(static_cast<size_t>(end - s.data()));
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return true;
}

bool readComma(std::string_view& s) {
  if (s.empty() || s.front() != ',') return false;
  s.remove_prefix(1);
  return true;
}

std::optional<labelPicture> compose(const std::vector<bitmapPart>& parts, bool flip) {
  if (parts.empty()) return std::nullopt;
  labelPicture pic;
  for (const bitmapPart& p : parts) {
    // The picture runs from the label's origin to the farthest edge of its parts: a part at x = 16
    // with 4 bytes per row makes it 48 dots wide.
    pic.W = std::max(pic.W, p.x + p.bytesPerRow * 8);
    pic.H = std::max(pic.H, p.y + p.rows);
  }
  if (pic.W <= 0 || pic.H <= 0 || pic.W > kMaxDots || pic.H > kMaxDots) return std::nullopt;
  pic.Black.assign(static_cast<size_t>(pic.W) * pic.H, 0);
  for (const bitmapPart& p : parts) {
    for (int r = 0; r < p.rows; ++r) {
      for (int c = 0; c < p.bytesPerRow * 8; ++c) {
        uint8_t byte = p.bytes[static_cast<size_t>(r) * p.bytesPerRow + c / 8];
        bool one = (byte >> (7 - c % 8)) & 1;
        // Later parts overwrite earlier ones, white dots included. For c = 10 the dot comes from
        // byte 1 of the row, bit 5.
        pic.Black[static_cast<size_t>(p.y + r) * pic.W + p.x + c] = one == p.blackIsOne ? 1 : 0;
      }
    }
  }
  // Reversing the whole array turns the picture by 180 degrees: the dot at (0, 0) lands at (W - 1,
  // H - 1).
  if (flip) std::ranges::reverse(pic.Black);
  pic.Flipped = flip;
  return pic;
}

// The result is a view into buf and holds only until buf changes; its length equals the letters
// read, so callers use it to step over the word.
std::string_view upperWord(std::string_view s, std::string& buf) {
  buf.clear();
  for (char ch : s) {
    if (!std::isalpha(static_cast<unsigned char>(ch))) break;
    buf += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  return buf;
}

std::optional<labelPicture> fromTSPL(std::string_view data) {
  std::vector<bitmapPart> parts;
  bool flip = false;
  std::string word;
  while (!data.empty()) {
    while (!data.empty() && (data.front() == '\r' || data.front() == '\n' || data.front() == ' '))
      data.remove_prefix(1);
    std::string_view cmd = upperWord(data, word);
    // Handled before the data is split into lines, because the bitmap's raw bytes may contain line
    // feeds. They are skipped by count, not by searching.
    if (cmd == "BITMAP") {
      std::string_view s = data.substr(cmd.size());
      bitmapPart p;
      int mode = 0;
      if (!readInt(s, p.x) || !readComma(s) || !readInt(s, p.y) || !readComma(s) ||
          !readInt(s, p.bytesPerRow) || !readComma(s) || !readInt(s, p.rows) || !readComma(s) ||
          !readInt(s, mode) || !readComma(s))
        return std::nullopt;
      // The limits come before the multiplication and the copy: at most 1000 bytes by 8000 rows.
      if (p.x < 0 || p.y < 0 || p.bytesPerRow <= 0 || p.rows <= 0 || p.bytesPerRow > kMaxDots / 8 ||
          p.rows > kMaxDots)
        return std::nullopt;
      size_t n = static_cast<size_t>(p.bytesPerRow) * p.rows;
      if (s.size() < n) return std::nullopt;
      p.bytes.assign(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
      parts.push_back(std::move(p));
      data = s.substr(n);
      continue;
    }
    size_t eol = data.find('\n');
    std::string_view line = data.substr(0, eol);
    if (cmd == "DIRECTION") {
      std::string_view s = line.substr(cmd.size());
      int d = 1;
      // Direction 0 is the turned one; without a readable number the earlier setting stays.
      if (readInt(s, d)) flip = d == 0;
    } else if (cmd == "CLS") {
      // Clears what was drawn so far, while the direction remains in force.
      parts.clear();
    } else if (cmd == "PRINT" && !parts.empty()) {
      // A PRINT before any bitmap is passed over; the first one after a bitmap ends the label.
      break;
    }
    if (eol == std::string_view::npos) break;
    data.remove_prefix(eol + 1);
  }
  return compose(parts, flip);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// ^GFA data: hexadecimal with ZPL's run-length letters (G–Y 1–19, g–z 20–400),
// "," (the rest of the row white), "!" (the rest black) and ":" (the row again).
std::optional<std::vector<uint8_t>> gfaBytes(std::string_view s, int bytesPerRow, int total) {
  if (bytesPerRow <= 0 || total <= 0 || total % bytesPerRow != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(total));
  std::string nibbles;  // of the row being read
  const size_t rowNibbles = static_cast<size_t>(bytesPerRow) * 2;
  std::string lastRow(rowNibbles, '0');
  // Expects nibbles to hold exactly one row, turns it into bytes and keeps it for a following ":".
  auto endRow = [&] {
    for (size_t i = 0; i + 1 < nibbles.size(); i += 2)
      out.push_back(static_cast<uint8_t>(hexValue(nibbles[i]) * 16 + hexValue(nibbles[i + 1])));
    lastRow = nibbles;
    nibbles.clear();
  };
  int repeat = 0;
  for (char c : s) {
    if (static_cast<int>(out.size()) >= total) break;
    if (c == '\r' || c == '\n' || c == ' ') continue;
    if (c >= 'G' && c <= 'Y') {
      // Counts add up until a digit uses them: "hKF" is 40 + 5, so 45 times F.
      repeat += c - 'G' + 1;
      continue;
    }
    if (c >= 'g' && c <= 'z') {
      repeat += (c - 'g' + 1) * 20;
      continue;
    }
    if (c == ',' || c == '!') {
      // Fills from the current position, so at the start of a row it makes a whole white or black
      // one.
      nibbles.resize(rowNibbles, c == ',' ? '0' : 'F');
      endRow();
      repeat = 0;
      continue;
    }
    if (c == ':') {
      if (nibbles.empty()) {
        // Before the first row lastRow is all zeros, so a leading ":" gives a white row.
        nibbles = lastRow;
        endRow();
      }
      repeat = 0;
      continue;
    }
    if (hexValue(c) < 0) return std::nullopt;  // Z64, B64 and the like: not read here
    nibbles.append(static_cast<size_t>(std::max(repeat, 1)), c);
    repeat = 0;
    // A run may cross row ends. With 2 bytes per row, "LF" gives six digits: one full row of four,
    // and two that open the next.
    while (nibbles.size() >= rowNibbles) {
      std::string rest = nibbles.substr(rowNibbles);
      nibbles.resize(rowNibbles);
      endRow();
      nibbles = rest;
    }
  }
  if (!nibbles.empty()) {
    // Data that ends within a row has the rest of it filled with white.
    nibbles.resize(rowNibbles, '0');
    endRow();
  }
  // Missing rows are an error; rows that a long run added beyond the total are cut off.
  if (static_cast<int>(out.size()) < total) return std::nullopt;
  out.resize(static_cast<size_t>(total));
  return out;
}

std::optional<labelPicture> fromZPL(std::string_view data) {
  size_t start = data.find("^XA");
  if (start == std::string_view::npos) return std::nullopt;
  data.remove_prefix(start + 3);
  // Without ^XZ the label runs to the end of the data.
  data = data.substr(0, data.find("^XZ"));
  std::vector<bitmapPart> parts;
  bool flip = false;
  int fx = 0, fy = 0;
  // The search resumes right after each caret, which skips unknown commands together with their
  // parameters.
  for (size_t at = data.find('^'); at != std::string_view::npos; at = data.find('^', at + 1)) {
    std::string_view s = data.substr(at + 1);
    if (s.size() < 2) break;
    std::string cmd{static_cast<char>(std::toupper(static_cast<unsigned char>(s[0]))),
                    static_cast<char>(std::toupper(static_cast<unsigned char>(s[1])))};
    s.remove_prefix(2);
    if (cmd == "PO") {
      flip = !s.empty() && std::toupper(static_cast<unsigned char>(s[0])) == 'I';
    } else if (cmd == "FO") {
      // Parameters that are left out count as 0, not as the previous origin.
      fx = fy = 0;
      if (readInt(s, fx) && readComma(s)) readInt(s, fy);
    } else if (cmd == "GF") {
      // Graphic fields in a form other than A are skipped, and the label's other fields still
      // count.
      if (s.empty() || std::toupper(static_cast<unsigned char>(s[0])) != 'A') continue;
      s.remove_prefix(1);
      int total = 0, fieldTotal = 0, bytesPerRow = 0;
      if (!readComma(s) || !readInt(s, total) || !readComma(s) || !readInt(s, fieldTotal) ||
          !readComma(s) || !readInt(s, bytesPerRow) || !readComma(s))
        return std::nullopt;
      if (bytesPerRow <= 0 || bytesPerRow > kMaxDots / 8 || total / bytesPerRow > kMaxDots)
        return std::nullopt;
      // The field's data ends at the next command, which starts with ^ or ~.
      auto bytes = gfaBytes(s.substr(0, s.find_first_of("^~")), bytesPerRow, total);
      if (!bytes) return std::nullopt;
      bitmapPart p;
      p.x = std::max(fx, 0);
      p.y = std::max(fy, 0);
      p.bytesPerRow = bytesPerRow;
      p.rows = total / bytesPerRow;
      p.bytes = std::move(*bytes);
      p.blackIsOne = true;
      parts.push_back(std::move(p));
    }
  }
  return compose(parts, flip);
}

}  // namespace

std::optional<labelPicture> firstLabelPicture(std::string_view data, std::string_view format) {
  if (format == "tspl") return fromTSPL(data);
  if (format == "zpl") return fromZPL(data);
  return std::nullopt;
}

}  // namespace dv
