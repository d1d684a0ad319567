/*
 * Joins the told texts in the order of the vector; with none, the line or tip comes back
 * unchanged.
 */
#include "ui/told_lines.h"

namespace dv {

std::string withTold(const std::string& line1, const std::vector<Told>& told) {
  std::string out = line1;
  for (const Told& t : told) out += (out.empty() ? "" : "\n") + t.text;
  return out;
}

std::string toldTip(const std::string& tip, const std::vector<Told>& told) {
  std::string out;
  for (const Told& t : told) out += t.tip + "\n";
  return out + tip;
}

}  // namespace dv
