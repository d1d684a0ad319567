#include "base/shell.h"

#include "base/http.h"

namespace dv {

bool isWebAddress(std::string_view url) {
  // parseUrl already refuses blanks and control characters; quotes and angle
  // brackets would let the text leave a quoted command-line argument.
  if (url.find_first_of("\"<>`\\") != std::string_view::npos) return false;
  return http::parseUrl(url).has_value();
}

}  // namespace dv
