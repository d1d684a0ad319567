#include "drop/kind.h"

#include "base/format.h"
#include "base/strings.h"

namespace dv {

namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The extension from the last dot after the last folder separator, lower-cased.
std::string extensionOf(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return asciiLower(name.substr(dot));
}

size_t countNonOverlapping(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size()))
    ++n;
  return n;
}

}  // namespace

const std::set<std::string, std::less<>>& tsplCommands() {
  static const std::set<std::string, std::less<>> words = {
      "SIZE",  "CLS",     "GAP",      "BLINE", "DIRECTION", "REFERENCE",
      "SPEED", "DENSITY", "CODEPAGE", "SET",   "OFFSET",    "SHIFT"};
  return words;
}

std::string detectKind(std::string_view name, std::string_view data) {
  if (startsWith(data, std::string_view("\x89PNG\r\n\x1a\n", 8))) return "png";
  if (startsWith(data, "\xFF\xD8\xFF")) return "jpeg";
  if (data.substr(0, 1024).find("%PDF-") != std::string_view::npos) return "pdf";

  std::string_view window = data.substr(0, 4096);
  if (startsWith(window, "\xEF\xBB\xBF")) window.remove_prefix(3);
  size_t lead = window.find_first_not_of(std::string_view(" \t\r\n\0", 5));
  window.remove_prefix(lead == std::string_view::npos ? window.size() : lead);
  std::string text = asciiUpper(window);

  if (startsWith(text, "^XA") || startsWith(text, "CT~~CD")) return "zpl";
  if ((startsWith(text, "~") || startsWith(text, "^")) && text.find("^XA") != std::string::npos)
    return "zpl";
  std::string_view word = std::string_view(text).substr(0, text.find_first_of(" \t\r\n,"));
  if (tsplCommands().contains(word)) return "tspl";

  std::string ext = extensionOf(name);
  if (ext == ".jpg" || ext == ".jpeg") return "jpeg";
  if (ext == ".pdf") return "pdf";
  if (ext == ".png") return "png";
  return "unknown";
}

int rawLabels(std::string_view kind, std::string_view data) {
  std::string text = asciiUpper(data);
  size_t n = kind == "zpl" ? countNonOverlapping(text, "^XZ") : countNonOverlapping(text, "PRINT ");
  return n < 1 ? 1 : static_cast<int>(n);
}

Error langMismatch(std::string_view fileLang, std::string_view printerLang) {
  return errorf(
      "Это файл для принтера %s, а принтер печатает %s. Если ваш принтер понимает %s, нажмите "
      "«Помочь с печатью» в окне Dorvanelle: переключим.",
      fileLang, printerLang, fileLang);
}

}  // namespace dv
