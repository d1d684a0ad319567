#include "base/json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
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

// A reader of its own instead of nlohmann's: that one copies every string
// byte by byte into two growing buffers (its token and the text kept for its
// error messages), so a 60 MiB string held the text three to four times. This
// one sizes each string once from the text and decodes it straight into
// place: a parsed answer holds its strings once beside the text.
class Reader {
 public:
  // With `own`, the text is the reader's to reuse: see takeString.
  Reader(std::string_view text, Builder& b, std::string* own = nullptr)
      : s_(text), b_(b), own_(own) {}

  bool document() {
    if (s_.starts_with("\xEF\xBB\xBF")) at_ = 3;  // a UTF-8 byte order mark, as nlohmann allows
    blanks();
    if (!value()) return false;
    blanks();
    return at_ == s_.size();
  }

 private:
  void blanks() {
    while (at_ < s_.size() &&
           (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
      ++at_;
  }

  bool literal(std::string_view word) {
    if (s_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // The builder refuses nesting past kMaxJsonDepth, which bounds the recursion.
  bool value() {
    if (at_ >= s_.size()) return false;
    switch (s_[at_]) {
      case '{':
        return object();
      case '[':
        return array();
      case '"': {
        Json::string_t v;
        return string(v) && b_.string(v);
      }
      case 't':
        return literal("true") && b_.boolean(true);
      case 'f':
        return literal("false") && b_.boolean(false);
      case 'n':
        return literal("null") && b_.null();
      default:
        return number();
    }
  }

  bool object() {
    ++at_;
    if (!b_.start_object(0)) return false;
    blanks();
    if (at_ < s_.size() && s_[at_] == '}') {
      ++at_;
      return b_.end_object();
    }
    for (;;) {
      blanks();
      Json::string_t k;
      if (at_ >= s_.size() || s_[at_] != '"' || !string(k) || !b_.key(k)) return false;
      blanks();
      if (at_ >= s_.size() || s_[at_] != ':') return false;
      ++at_;
      blanks();
      if (!value()) return false;
      blanks();
      if (at_ >= s_.size()) return false;
      if (s_[at_] == '}') {
        ++at_;
        return b_.end_object();
      }
      if (s_[at_++] != ',') return false;
    }
  }

  bool array() {
    ++at_;
    if (!b_.start_array(0)) return false;
    blanks();
    if (at_ < s_.size() && s_[at_] == ']') {
      ++at_;
      return b_.end_array();
    }
    for (;;) {
      blanks();
      if (!value()) return false;
      blanks();
      if (at_ >= s_.size()) return false;
      if (s_[at_] == ']') {
        ++at_;
        return b_.end_array();
      }
      if (s_[at_++] != ',') return false;
    }
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(uint32_t& out) {
    if (s_.size() - at_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hexDigit(s_[at_++]);
      if (d < 0) return false;
      out = out * 16 + static_cast<uint32_t>(d);
    }
    return true;
  }

  template <class Out>
  static void putUtf8(Out& out, uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  // The length of the well-formed UTF-8 sequence at `i` (RFC 3629: no
  // overlong forms, no surrogates, nothing past U+10FFFF), 0 when there is none.
  size_t utf8Length(size_t i) const {
    auto byte = [&](size_t k) { return k < s_.size() ? static_cast<unsigned char>(s_[k]) : 0u; };
    auto cont = [&](size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
      return byte(k) >= lo && byte(k) <= hi;
    };
    const unsigned c = byte(i);
    if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
    if (c == 0xE0) return cont(i + 1, 0xA0) && cont(i + 2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
      return cont(i + 1) && cont(i + 2) ? 3 : 0;
    if (c == 0xED) return cont(i + 1, 0x80, 0x9F) && cont(i + 2) ? 3 : 0;
    if (c == 0xF0) return cont(i + 1, 0x90) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    if (c == 0xF4) return cont(i + 1, 0x80, 0x8F) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    return 0;
  }

  // Writes a decoded string over the text it comes from, which is never
  // shorter: each byte lands at or before the one being read.
  struct InPlace {
    char* base;
    size_t size = 0;
    void append(std::string_view piece) {
      std::memmove(base + size, piece.data(), piece.size());
      size += piece.size();
    }
    InPlace& operator+=(char c) {
      base[size++] = c;
      return *this;
    }
  };

  // A string that is most of a text the reader owns is decoded in the text's
  // own buffer, which then becomes the string; the rest of the text moves
  // to a buffer of its own. A 60 MiB answer that is one long string then
  // costs its size once, not twice.
  static constexpr size_t kTakeAtLeast = 1 << 20;

  bool string(Json::string_t& out) {
    ++at_;  // the opening quote
    size_t end = at_;
    while (end < s_.size() && s_[end] != '"') end += s_[end] == '\\' ? 2 : 1;
    if (end >= s_.size()) return false;
    if (own_ && end - at_ >= kTakeAtLeast && 2 * (end - at_) >= s_.size()) {
      std::string rest(s_.substr(end + 1));
      InPlace w{own_->data()};
      if (!decode(w, end)) return false;
      own_->resize(w.size);
      out = std::move(*own_);
      *own_ = std::move(rest);
      s_ = *own_;
      at_ = 0;
      return true;
    }
    // The decoded string is never longer than its text: one allocation.
    out.reserve(end - at_);
    return decode(out, end);
  }

  template <class Out>
  bool decode(Out& out, size_t end) {
    while (at_ < end) {
      const size_t plain = at_;
      while (at_ < end && static_cast<unsigned char>(s_[at_]) >= 0x20 &&
             static_cast<unsigned char>(s_[at_]) < 0x80 && s_[at_] != '\\')
        ++at_;
      out.append(s_.substr(plain, at_ - plain));
      if (at_ == end) break;
      const unsigned char c = static_cast<unsigned char>(s_[at_]);
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const size_t n = utf8Length(at_);
        if (n == 0 || at_ + n > end) return false;
        out.append(s_.substr(at_, n));
        at_ += n;
      } else if (!escape(out)) {
        return false;
      }
    }
    ++at_;  // the closing quote
    return true;
  }

  template <class Out>
  bool escape(Out& out) {
    ++at_;  // the backslash
    if (at_ >= s_.size()) return false;
    const char e = s_[at_++];
    switch (e) {
      case '"':
      case '\\':
      case '/':
        out += e;
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    uint32_t c = 0;
    if (!hex4(c)) return false;
    if (c >= 0xDC00 && c <= 0xDFFF) return false;  // a low surrogate alone
    if (c >= 0xD800 && c <= 0xDBFF) {
      uint32_t low = 0;
      if (s_.substr(at_, 2) != "\\u") return false;
      at_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
    putUtf8(out, c);
    return true;
  }

  bool digits() {
    const size_t from = at_;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
    return at_ > from;
  }

  // nlohmann's rules: a whole number is signed when negative, unsigned
  // otherwise, and a floating-point number when it does not fit either.
  bool number() {
    const size_t from = at_;
    const bool negative = s_[at_] == '-';
    if (negative) ++at_;
    if (at_ >= s_.size()) return false;
    if (s_[at_] == '0')
      ++at_;
    else if (!digits())
      return false;
    bool whole = true;
    if (at_ < s_.size() && s_[at_] == '.') {
      ++at_;
      if (!digits()) return false;
      whole = false;
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      if (!digits()) return false;
      whole = false;
    }
    const char* first = s_.data() + from;
    const char* last = s_.data() + at_;
    if (whole) {
      if (negative) {
        int64_t v = 0;
        if (auto [p, ec] = std::from_chars(first, last, v); ec == std::errc() && p == last)
          return b_.number_integer(v);
      } else {
        uint64_t v = 0;
        if (auto [p, ec] = std::from_chars(first, last, v); ec == std::errc() && p == last)
          return b_.number_unsigned(v);
      }
    }
    double v = 0;
    auto [p, ec] = std::from_chars(first, last, v);
    if (ec == std::errc::result_out_of_range) {
      // Too small for a double is zero, as strtod gives it; too large is an
      // overflow, which nlohmann refuses too.
      const std::string_view text(first, static_cast<size_t>(last - first));
      const size_t ePos = text.find_first_of("eE");
      const bool tiny = ePos != std::string_view::npos
                            ? text[ePos + 1] == '-'
                            : text.substr(negative ? 1 : 0).starts_with("0");
      if (!tiny) return false;
      v = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || p != last) {
      return false;
    }
    return b_.number_float(v, Json::string_t());
  }

  std::string_view s_;
  Builder& b_;
  std::string* own_;
  size_t at_ = 0;
};

}  // namespace

Result<Json> parseJson(std::string_view text, size_t held) {
  if (structureCost(text) > held) return fail(errJsonTooBig);
  Builder b(held);
  if (!Reader(text, b).document()) {
    if (b.overBudget()) return fail(errJsonTooBig);
    return fail("не JSON");
  }
  return b.take();
}

Result<Json> parseJsonTaking(std::string& text, size_t held) {
  if (structureCost(text) > held) return fail(errJsonTooBig);
  Builder b(held);
  if (!Reader(text, b, &text).document()) {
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
