#include "base/json.h"

#include <charconv>
#include <cmath>

#include "base/strings.h"
#include "base/utf.h"

namespace dv {

Result<Json> parseJson(std::string_view text) {
  Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return fail("не JSON");
  return j;
}

const Json* jsonField(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(std::string(key));
  if (it != obj.end()) return &*it;
  for (auto i = obj.begin(); i != obj.end(); ++i) {
    if (equalFoldAscii(i.key(), key)) return &i.value();
  }
  return nullptr;
}

bool readString(const Json& obj, std::string_view key, std::string& out) {
  const Json* v = jsonField(obj, key);
  if (!v || !v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

bool readInt(const Json& obj, std::string_view key, int64_t& out) {
  const Json* v = jsonField(obj, key);
  if (!v) return false;
  if (v->is_number_integer()) {
    out = v->get<int64_t>();
    return true;
  }
  if (v->is_number_float()) {
    double d = v->get<double>();
    if (d != std::floor(d) || std::fabs(d) > 9e18) return false;
    out = static_cast<int64_t>(d);
    return true;
  }
  return false;
}

bool readInt(const Json& obj, std::string_view key, int& out) {
  int64_t v;
  if (!readInt(obj, key, v) || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

bool readDouble(const Json& obj, std::string_view key, double& out) {
  const Json* v = jsonField(obj, key);
  if (!v || !v->is_number()) return false;
  out = v->get<double>();
  return true;
}

bool readBool(const Json& obj, std::string_view key, bool& out) {
  const Json* v = jsonField(obj, key);
  if (!v || !v->is_boolean()) return false;
  out = v->get<bool>();
  return true;
}

bool readStrings(const Json& obj, std::string_view key, std::vector<std::string>& out) {
  const Json* v = jsonField(obj, key);
  if (!v || !v->is_array()) return false;
  std::vector<std::string> list;
  for (const Json& e : *v) {
    if (!e.is_string()) return false;
    list.push_back(e.get<std::string>());
  }
  out = std::move(list);
  return true;
}

std::string jsonQuote(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t cp = decodeUtf8(s, i);
    switch (cp) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (cp < 0x20 || cp == '<' || cp == '>' || cp == '&' || cp == 0x2028 || cp == 0x2029) {
      out += "\\u";
      for (int sh = 12; sh >= 0; sh -= 4) out += hex[(cp >> sh) & 15];
    } else if (cp == 0xFFFD && s.substr(start, i - start) != "\xEF\xBF\xBD") {
      out += "\\ufffd";
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

std::string jsonNumber(double v) {
  if (!std::isfinite(v)) return "null";
  if (v == 0) return "0";
  char buf[64];
  double a = std::fabs(v);
  std::to_chars_result r;
  if (a < 1e-6 || a >= 1e21) {
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    return std::string(buf, r.ptr);  // "1e-07": two exponent digits, as Go writes it
  }
  r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

namespace {

void dumpValue(std::string& out, const Json& v, std::string_view indent, std::string_view prefix,
               int depth) {
  auto newline = [&](int d) {
    out += '\n';
    out.append(prefix);
    for (int k = 0; k < d; ++k) out.append(indent);
  };
  switch (v.type()) {
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<uint64_t>());
      return;
    case Json::value_t::number_float:
      out += jsonNumber(v.get<double>());
      return;
    case Json::value_t::string:
      out += jsonQuote(v.get_ref<const std::string&>());
      return;
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const Json& e : v) {
        if (!first) out += ',';
        first = false;
        if (!indent.empty()) newline(depth + 1);
        dumpValue(out, e, indent, prefix, depth + 1);
      }
      if (!indent.empty()) newline(depth);
      out += ']';
      return;
    }
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (!indent.empty()) newline(depth + 1);
        out += jsonQuote(it.key());
        out += indent.empty() ? ":" : ": ";
        dumpValue(out, it.value(), indent, prefix, depth + 1);
      }
      if (!indent.empty()) newline(depth);
      out += '}';
      return;
    }
    default:
      out += "null";
      return;
  }
}

}  // namespace

std::string dumpJson(const Json& value, std::string_view indent, std::string_view prefix) {
  std::string out;
  dumpValue(out, value, indent, prefix, 0);
  return out;
}

}  // namespace dv
