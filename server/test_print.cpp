/*
 * Finds the label size for a test print and builds the label's printer commands. testSize asks its
 * sources in order: the size text it was given, the server's settings (or the stored ones when the
 * call fails), then the user at the console. Typed text goes through readSize, which checks the
 * form, and withinLimits, which checks the range, so that each refusal can name its reason.
 * testLabel and testTitle only build text and print nothing.
 */
#include "server/test_print.h"

#include <charconv>
#include <cmath>

#include "base/console.h"
#include "base/format.h"
#include "base/json.h"
#include "base/utf.h"
#include "server/call.h"

namespace dv {

namespace {

// \s of the size pattern: blank, tab, line feed, form feed, carriage return.
bool isPatternSpace(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Latin x, Cyrillic х, the multiplication sign or an asterisk; readSize has already lowered the
// capitals.
bool isSeparator(char32_t c) { return c == 'x' || c == U'х' || c == U'×' || c == '*'; }

// Digits with an optional "." or "," part; advances `i` past it.
std::optional<double> number(const std::u32string& s, size_t& i) {
  std::string text;
  auto digits = [&] {
    size_t from = text.size();
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') text += static_cast<char>(s[i++]);
    return text.size() > from;
  };
  if (!digits()) return std::nullopt;
  // A point or comma counts only with a digit after it: "58,5" becomes "58.5", as from_chars knows
  // only the point, while "58." leaves the point for readSize to refuse.
  if (i + 1 < s.size() && (s[i] == '.' || s[i] == ',') && s[i + 1] >= '0' && s[i + 1] <= '9') {
    text += '.';
    ++i;
    digits();
  }
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // A number too large for a double ends here as no number.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

// Cuts ASCII blanks only; the bytes of multi-byte UTF-8 characters are 0x80 or above and stay
// whole.
std::string trimSpace(std::string_view s) {
  auto space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// The label settings the server keeps, per printer (other keys ignored).
Result<> readSettingsAnswer(std::string_view body, std::map<std::string, LabelSize>& out) {
  auto j = parseJson(body);
  if (!j) return fail(j.error());
  if (j->is_null()) return ok();
  if (!j->is_object()) return fail("ответ не той формы");
  const Json* settings = jsonField(*j, "settings");
  if (!settings || settings->is_null()) return ok();
  if (!settings->is_object()) return fail("ответ не той формы");
  // An entry of another shape makes the whole answer unusable: a size read
  // from it could only be a guess, and the stored one is the better source.
  std::map<std::string, LabelSize> read;
  for (auto it = settings->begin(); it != settings->end(); ++it) {
    if (!it.value().is_object()) return fail("ответ не той формы");
    LabelSize s;
    for (auto [key, field] :
         {std::pair{"w", &s.W}, std::pair{"h", &s.H}, std::pair{"gap", &s.Gap}}) {
      const Json* v = jsonField(it.value(), key);
      if (v && !v->is_null() && !v->is_number()) return fail("ответ не той формы");
      readDouble(it.value(), key, *field);
    }
    read[it.key()] = s;
  }
  // Replaced only once every entry has passed, so a failure leaves the caller's map untouched.
  out = std::move(read);
  return ok();
}

}  // namespace

namespace {

// Width and height as written, before the limits are looked at.
std::optional<LabelSize> readSize(std::string_view text) {
  // Decoded to code points so that Cyrillic х and ×, two bytes each in UTF-8, compare as one
  // character.
  std::u32string s;
  for (size_t i = 0; i < text.size();) {
    char32_t c = decodeUtf8(text, i);
    if (c == 'X') c = 'x';
    if (c == U'Х') c = U'х';
    s += c;
  }
  size_t i = 0;
  auto blanks = [&] {
    while (i < s.size() && isPatternSpace(s[i])) ++i;
  };
  blanks();
  auto w = number(s, i);
  if (!w) return std::nullopt;
  blanks();
  if (i >= s.size() || !isSeparator(s[i])) return std::nullopt;
  ++i;
  blanks();
  auto h = number(s, i);
  if (!h) return std::nullopt;
  blanks();
  // Anything left over refuses the whole text: "58x40 mm" is not a size.
  if (i != s.size()) return std::nullopt;
  // The text names no gap, so 2 mm is assumed.
  return LabelSize{*w, *h, 2};
}

bool withinLimits(const LabelSize& s) { return s.W >= 10 && s.W <= 120 && s.H >= 10 && s.H <= 300; }

}  // namespace

std::optional<LabelSize> parseSize(std::string_view text) {
  auto s = readSize(text);
  if (!s || !withinLimits(*s)) return std::nullopt;
  return s;
}

// Tells a readable size outside the limits from text that is no size: "5x40" gets a message, "abc"
// and "58x40" get none.
std::optional<std::string> sizeOutOfRange(std::string_view text) {
  auto s = readSize(text);
  if (!s || withinLimits(*s)) return std::nullopt;
  return format("размер %q вне пределов: ширина от 10 до 120 мм, высота от 10 до 300 мм",
                trimSpace(text));
}

Result<SizeChoice> testSize(const Config& cfg, std::string_view printer, std::string_view sizeText,
                            const LineReader& readLine) {
  // A size given by the caller decides alone: a bad one fails instead of falling back to the
  // settings.
  if (!sizeText.empty()) {
    if (auto s = parseSize(sizeText)) return SizeChoice{"из параметра", *s};
    if (auto why = sizeOutOfRange(sizeText)) return fail(*why + " — не печатаю");
    return fail(format("размер %q не понял: нужно ширина×высота в мм, например 58x40", sizeText));
  }
  if (!cfg.token().empty()) {
    std::map<std::string, LabelSize> answer;
    CallResult r = call(cfg, "/agent/settings", "{}",
                        [&](std::string_view body) { return readSettingsAnswer(body, answer); });
    // Sizes from settings are taken as they are: the user set them on purpose.
    const auto& from = r ? answer : cfg.Settings;
    // A successful answer is final: a printer missing from it is not looked up in cfg.Settings. A
    // width of 0 means not set and leads on to the question below.
    if (auto it = from.find(std::string(printer)); it != from.end() && it->second.W > 0)
      return SizeChoice{r ? "из настроек принтера в окне приложения"
                          : "из последних настроек (сервер недоступен)",
                        it->second};
  }
  if (!readLine && borrowedConsole())
    return fail(
        "размер не указан — допишите его к команде, например: Dorvanelle test ID-принтера 58x40");
  writeStdout(
      "Какого размера этикетка в принтере? Ширина×высота в мм, например 58x40 или 100x150: ");
  std::optional<std::string> line = readLine ? readLine() : readStdinLine();
  std::string trimmed = line ? trimSpace(*line) : std::string();
  if (trimmed.empty()) return fail("размер не указан — не печатаю, чтобы не сбить подачу");
  // A non-empty trimmed text proves that line holds a value.
  if (auto s = parseSize(*line)) return SizeChoice{"введён вручную", *s};
  if (auto why = sizeOutOfRange(*line)) return fail(*why + " — не печатаю");
  return fail(format("размер %q не понял — не печатаю", trimmed));
}

std::string testLabel(std::string_view title, double width, double height, double gap) {
  // A gap of 0 counts as not set and goes out as 2 mm.
  if (gap == 0) gap = 2;
  std::string t(title);
  // A double quote in the title would end the quoted TEXT argument early.
  for (char& c : t)
    if (c == '"') c = '\'';
  // Bar length in dots at 8 per mm, less 24 at each side: 58 mm gives 464 - 48 = 416.
  const int64_t bar = static_cast<int64_t>(std::trunc(8 * width)) - 48;
  std::string out;
  for (const std::string& line : {
           format("SIZE %g mm,%g mm", width, height),
           format("GAP %g mm,0 mm", gap),
           std::string("DIRECTION 1"),
           std::string("CLS"),
           format("TEXT 24,24,\"3\",0,1,1,\"%s\"", t),
           format("TEXT 24,64,\"2\",0,1,1,\"%gx%g mm\"", width, height),
           format("BAR 24,100,%d,3", bar),
           std::string("PRINT 1,1"),
       })
    out += line + "\r\n";
  return out;
}

std::string testTitle(SystemTime now) {
  LocalTime t = toLocal(now);
  char buf[32];
  std::snprintf(buf, sizeof buf, "TEST %02d.%02d %02d:%02d", t.day, t.month, t.hour, t.minute);
  return buf;
}

}  // namespace dv
