/*
 * Builds a multipart/form-data body in memory: multipartBody draws random boundaries and hands
 * each to multipartBodyWith, which refuses one that occurs in the data and otherwise returns the
 * body with its matching Content-Type.
 */
#include "base/multipart.h"

#include <random>

namespace dv {

namespace {

std::string headerParam(std::string_view s) {
  std::string out;
  for (char c : s) {
    // These three could end the quoted value or the header line; a percent sign stays as it is, so
    // a"b becomes a%22b.
    if (c == '"')
      out += "%22";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else
      out += c;
  }
  return out;
}

std::string randomBoundary() {
  static const char digits[] = "0123456789abcdef";
  std::random_device rd;
  std::string b = "dorvanelle-";
  for (int i = 0; i < 32; ++i) b += digits[rd() % 16];
  return b;
}

}  // namespace

Result<MultipartBody> multipartBodyWith(const std::vector<FormPart>& parts,
                                        const std::string& boundary) {
  if (boundary.empty() || boundary.size() > 70) return fail("неверная граница частей формы");
  const std::string delimiter = "--" + boundary;
  MultipartBody out;
  for (const FormPart& p : parts) {
    // Searching the data is enough: with CR and LF encoded, no header value can start a delimiter
    // line.
    if (p.data.find(delimiter) != std::string::npos)
      return fail("граница частей формы встретилась в данных");
    out.body += delimiter + "\r\n";
    out.body += "Content-Disposition: form-data; name=\"" + headerParam(p.name) + "\"";
    if (!p.fileName.empty()) out.body += "; filename=\"" + headerParam(p.fileName) + "\"";
    out.body += "\r\n";
    if (!p.contentType.empty()) out.body += "Content-Type: " + headerParam(p.contentType) + "\r\n";
    out.body += "\r\n";
    out.body += p.data;
    out.body += "\r\n";
  }
  out.body += delimiter + "--\r\n";
  out.contentType = "multipart/form-data; boundary=" + boundary;
  return out;
}

Result<MultipartBody> multipartBody(const std::vector<FormPart>& parts) {
  // A random boundary of 128 bits practically never occurs; try a few anyway.
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto body = multipartBodyWith(parts, randomBoundary());
    // The boundary has 11 + 32 = 43 characters, within the limit of 70, so a failure means a
    // collision and a new draw can help.
    if (body) return body;
  }
  return fail("граница частей формы встретилась в данных");
}

}  // namespace dv
