#include "base/shell.h"

#include "base/http.h"

namespace dv {

bool isWebAddress(std::string_view url) {
  // parseUrl already refuses blanks and control characters; quotes and angle
  // brackets would let the text leave a quoted command-line argument.
  if (url.find_first_of("\"<>`\\") != std::string_view::npos) return false;
  return http::parseUrl(url).has_value();
}

std::string shellWebAddress(std::string_view url) {
  auto parsed = http::parseUrl(url);
  size_t sep = url.find("://");
  if (!parsed || sep == std::string_view::npos) return std::string(url);
  size_t end = url.find_first_of("/?#", sep + 3);
  std::string_view authority = url.substr(sep + 3, end - (sep + 3));
  std::string_view rest = end == std::string_view::npos ? std::string_view() : url.substr(end);
  if (authority.find_first_of("[") != std::string_view::npos) return std::string(url);
  size_t colon = authority.rfind(':');
  std::string_view port =
      colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
  return std::string(url.substr(0, sep + 3)) + parsed->host + std::string(port) + std::string(rest);
}

}  // namespace dv
