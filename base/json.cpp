#include "base/json.h"

#include <charconv>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/strings.h"
#include "base/utf.h"

namespace dv {

namespace {

// Builds the value from nlohmann's event parser instead of its own DOM
// builder, for two reasons: its ordered objects look every key up among the
// keys before it (200,000 keys took 40 s), and nothing stops a document from
// nesting deeper than any later walk over the value (writing, copying) has
// stack for.
class Builder {
 public:
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;
  using Items = Json::object_t::Container;

  explicit Builder(size_t held) : left_(held) {}

  bool null() { return spend(kJsonValueCost) && put(Json(nullptr)); }
  bool boolean(bool v) { return spend(kJsonValueCost) && put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return spend(kJsonValueCost) && put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return spend(kJsonValueCost) && put(Json(v)); }
  bool number_float(Json::number_float_t v, const string_t&) {
    return spend(kJsonValueCost) && put(Json(v));
  }
  // The string's own bytes are not counted: the text holds them already.
  bool string(string_t& v) {
    return spend(kJsonValueCost + kJsonContainerCost) && put(Json(std::move(v)));
  }
  bool binary(binary_t&) { return false; }

  bool start_object(size_t) {
    return spend(kJsonValueCost + kJsonContainerCost) && open(Json::object());
  }
  bool start_array(size_t) {
    return spend(kJsonValueCost + kJsonContainerCost) && open(Json::array());
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    if (!spend(kJsonMemberCost)) return false;
    Items& items = levels_.back().get_ref<Json::object_t&>();
    items.emplace_back(std::move(k), Json());
    return true;
  }

  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  Json take() { return std::move(root_); }
  bool overBudget() const { return over_; }

 private:
  bool spend(size_t cost) {
    if (cost > left_) {
      over_ = true;
      return false;
    }
    left_ -= cost;
    return true;
  }

  // A repeated key keeps its first place and takes the last value, as
  // nlohmann's own reader does. Checked once the object is complete, with
  // one table sized up front: looking up every key as it comes was the
  // quadratic step.
  static void mergeRepeatedKeys(Items& items) {
    const size_t n = items.size();
    bool repeated = false;
    if (n < 16) {
      for (size_t i = 1; i < n && !repeated; ++i)
        for (size_t j = 0; j < i && !repeated; ++j) repeated = items[i].first == items[j].first;
    } else {
      std::unordered_set<std::string_view> seen;
      seen.reserve(n);
      for (const auto& item : items)
        if (!seen.insert(item.first).second) {
          repeated = true;
          break;
        }
    }
    if (!repeated) return;
    std::unordered_map<std::string_view, size_t> first;
    Items merged;
    for (auto& [k, v] : items) {
      auto [it, added] = first.emplace(k, merged.size());
      if (added)
        merged.emplace_back(k, std::move(v));
      else
        merged[it->second].second = std::move(v);
    }
    items.swap(merged);
  }

  bool put(Json v) {
    if (levels_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Json& open = levels_.back();
    if (open.is_array())
      open.get_ref<Json::array_t&>().push_back(std::move(v));
    else
      open.get_ref<Json::object_t&>().back().second = std::move(v);
    return true;
  }

  bool open(Json v) {
    if (levels_.size() >= kMaxJsonDepth) return false;
    levels_.push_back(std::move(v));
    return true;
  }

  bool close() {
    Json v = std::move(levels_.back());
    if (v.is_object()) mergeRepeatedKeys(v.get_ref<Json::object_t&>());
    levels_.pop_back();
    return put(std::move(v));
  }

  std::vector<Json> levels_;  // the arrays and objects still open
  Json root_;
  size_t left_;
  bool over_ = false;
};

}  // namespace

const Error errJsonTooBig("JSON слишком велик");

namespace {

// A lower bound of what the structure of `text` costs (its arrays and
// objects), from one quick pass over its bytes with strings skipped: a text
// over the budget anyway is refused before anything is built.
size_t structureCost(std::string_view text) {
  size_t containers = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '{':
      case '[':
        ++containers;
        break;
      default:
        break;
    }
  }
  return containers * (kJsonValueCost + kJsonContainerCost);
}

// nlohmann's reader keeps every byte it reads between two strings or numbers
// in a buffer of its own: blanks around the value would be held twice.
std::string_view trimBlanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

Result<Json> parseJson(std::string_view text, size_t held) {
  text = trimBlanks(text);
  if (structureCost(text) > held) return fail(errJsonTooBig);
  Builder b(held);
  if (!Json::sax_parse(text.begin(), text.end(), &b)) {
    if (b.overBudget()) return fail(errJsonTooBig);
    return fail("не JSON");
  }
  return b.take();
}

void appendMember(Json& obj, std::string key, Json value) {
  if (!obj.is_object()) obj = Json::object();
  Json::object_t::Container& items = obj.get_ref<Json::object_t&>();
  items.emplace_back(std::move(key), std::move(value));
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

namespace {

bool absentOrNull(const Json& obj, std::string_view key) {
  const Json* v = jsonField(obj, key);
  return !v || v->is_null();
}

}  // namespace

bool readOptional(const Json& obj, std::string_view key, std::string& out) {
  return absentOrNull(obj, key) || readString(obj, key, out);
}
bool readOptional(const Json& obj, std::string_view key, int64_t& out) {
  return absentOrNull(obj, key) || readInt(obj, key, out);
}
bool readOptional(const Json& obj, std::string_view key, bool& out) {
  return absentOrNull(obj, key) || readBool(obj, key, out);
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
