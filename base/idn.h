// Internationalised domain names: "дорванель.рф" travels as its ASCII form
// "xn--80adfg4akeq7i.xn--p1ai", which is what name servers and TLS know.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace dv {

// The ASCII form of a host name (IDNA: letters in lower case, each label
// beyond ASCII as "xn--" + Punycode). A name that is ASCII already comes back
// in lower case. Fails with errBadHostName for a name that cannot be one.
Result<std::string> hostToAscii(std::string_view host);
extern const Error errBadHostName;  // "неверное имя сервера"

// RFC 3492 Punycode of one label given as code points (no "xn--").
std::string punycode(std::u32string_view label);

}  // namespace dv
