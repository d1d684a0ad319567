/*
 * Scans the raw bytes for the key and parses the number after each occurrence, without
 * interpreting the PDF's structure. A single value that is missing, out of range or in conflict
 * makes the whole answer 1.
 */
#include "render/pdf_user_unit.h"

#include <charconv>
#include <cmath>

namespace dv {

double pdfUserUnit(std::string_view data) {
  constexpr std::string_view key = "/UserUnit";
  double unit = 1;
  bool seen = false;
  for (size_t at = data.find(key); at != std::string_view::npos; at = data.find(key, at + 1)) {
    size_t i = at + key.size();
    // "/UserUnits" or "/UserUnitX" would be another name.
    if (i < data.size() &&
        std::string_view("()<>[]{}/% \t\r\n\f").find(data[i]) == std::string_view::npos)
      continue;
    while (i < data.size() && std::string_view(" \t\r\n\f").find(data[i]) != std::string_view::npos)
      i++;
    double v = 0;
    auto [end, ec] = std::from_chars(data.data() + i, data.data() + data.size(), v);
    if (ec != std::errc() || end == data.data() + i || !std::isfinite(v) || v <= 0 || v > 1000)
      return 1;
    // Exact comparison is enough, since "2" and "2.0" parse to the same double.
    if (seen && v != unit) return 1;
    unit = v, seen = true;
  }
  return unit;
}

}  // namespace dv
