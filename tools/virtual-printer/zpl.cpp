/*
 * Carries out a ZPL stream one command at a time and hands finished labels to the sink. step cuts
 * the first command off its input and passes it to command, which updates the format's settings or
 * draws on page_ at the current field position; graphic decodes ^GF pictures for it. ^XZ leads to
 * endFormat, which renders what page_ has collected. Order matters: a position or font affects
 * only the fields after it.
 */
#include "zpl.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "commands.h"

namespace vprinter {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int rotationOf(char orientation) {
  switch (std::toupper((unsigned char)orientation)) {
    case 'R':
      return 90;
    case 'I':
      return 180;
    case 'B':
      return 270;
    default:
      return 0;
  }
}

}  // namespace

// Consumes nothing while the end of a command is still unknown. For ^FO10,20^FD the next prefix is
// at offset 8, so command gets ^FO with 10,20 and 8 is returned, leaving ^FD for the next call.
size_t Zpl::step(std::string_view in, bool atEnd) {
  if (in.size() < 3) {
    if (!atEnd) return 0;
    sink_.unknown(printable(in));
    return in.size();
  }
  std::string name = upper(in.substr(0, 3));
  if (name == "^XZ") {  // closes the format at once: the label need not wait for more data
    endFormat();
    return 3;
  }
  // Parameters run to the next command prefix (field data, ^FD, only to the next ^), or to
  // an ESC, which starts an immediate command.
  size_t end = in.find_first_of(
      name == "^FD" ? std::string_view("^\x1b", 2) : std::string_view("^~\x1b", 3), 3);
  if (end == std::string_view::npos) {
    if (!atEnd) return 0;
    end = in.size();
  }
  command(name, in.substr(3, end - 3));
  return end;
}

void Zpl::command(std::string_view name, std::string_view args) {
  auto list = splitArgs(args);
  auto intArg = [&](size_t i) -> std::optional<long> {
    return i < list.size() ? toInt(list[i]) : std::nullopt;
  };
  if (name == "^XA") {
    inFormat_ = true;
    page_.clear();
    turned_ = false;
    homeX_ = homeY_ = fieldX_ = fieldY_ = 0;
    fontH_ = fieldFontH_ = 9;
    fontW_ = fieldFontW_ = 5;
    fieldRotation_ = 0;
    copies_ = 1;
  } else if (name == "^PO") {
    turned_ = !args.empty() && std::toupper((unsigned char)args[0]) == 'I';
  } else if (name == "^PW") {
    if (auto v = intArg(0); v && *v > 0)
      widthDots_ = int(*v);
    else
      sink_.problem("^PW не понят: " + printable(args));
  } else if (name == "^LL") {
    if (auto v = intArg(0); v && *v > 0)
      lengthDots_ = int(*v);
    else
      sink_.problem("^LL не понят: " + printable(args));
  } else if (name == "^LH") {
    homeX_ = int(intArg(0).value_or(0));
    homeY_ = int(intArg(1).value_or(0));
  } else if (name == "^FO") {
    // Home is added here and not when drawing, so a later ^LH does not move the current field.
    // ^LH10,20 and then ^FO5,5 gives 15,25.
    fieldX_ = homeX_ + int(intArg(0).value_or(0));
    fieldY_ = homeY_ + int(intArg(1).value_or(0));
  } else if (name == "^GF") {
    graphic(args);
  } else if (name == "^GB") {
    // Thickness is read first because it is both the default and the minimum of the two sides:
    // ^GB100,0,3 becomes a line of 100 by 3.
    int t = int(intArg(2).value_or(1));
    int w = int(intArg(0).value_or(t)), h = int(intArg(1).value_or(t));
    page_.box(fieldX_, fieldY_, std::max(w, t), std::max(h, t), t);
  } else if (name == "^CF") {
    if (auto h = intArg(1)) fontH_ = double(*h);
    // Without a width the cell takes 0.6 of the height, cut to a whole number: 9 gives 5.4, then
    // 5, the same width ^XA sets.
    fontW_ = double(intArg(2).value_or(long(fontH_ * 0.6)));
    fieldFontH_ = fontH_;
    fieldFontW_ = fontW_;
  } else if (name.substr(0, 2) == "^A") {  // ^Af,o,h,w: the font letter follows A directly
    // ^A0N,30,20 arrives as the name ^A0 and the arguments N, 30 and 20, so list[0] is the
    // orientation.
    fieldRotation_ = list.size() > 0 && !list[0].empty() ? rotationOf(list[0][0]) : 0;
    if (auto h = intArg(1)) fieldFontH_ = double(*h);
    fieldFontW_ = double(intArg(2).value_or(long(fieldFontH_ * 0.6)));
  } else if (name == "^FD") {
    // Scalable ZPL fonts put a character a little narrower than its height.
    TextStyle style{
        .cellW = fieldFontW_ * 1.1, .cellH = fieldFontH_ * 1.25, .rotation = fieldRotation_};
    page_.text(fieldX_, fieldY_, args, style);
  } else if (name == "^FS") {
    // The next field starts from the ^CF font again; the position is left as it was.
    fieldFontH_ = fontH_;
    fieldFontW_ = fontW_;
    fieldRotation_ = 0;
  } else if (name == "^PQ") {
    if (auto q = intArg(0); q && *q >= 1)
      copies_ = int(*q);
    else
      sink_.problem("^PQ не понят: " + printable(args));
  } else if (name == "^FX") {
    // a comment
  } else {
    sink_.unknown(printable(name));
  }
}

// ^GFA,byte count,field count,bytes per row,data: ASCII hexadecimal, one bit per dot, 1 black.
void Zpl::graphic(std::string_view args) {
  auto list = splitArgs(args);
  if (list.size() < 5 || upper(list[0]) != "A") {
    return sink_.problem("^GF: поддерживается только ^GFA с шестнадцатеричными данными");
  }
  auto total = toInt(list[2]), perRow = toInt(list[3]);
  // Bounds the sizes before memory is reserved for them. A total of 8 with 2 bytes per row means
  // 16 dots by 4 rows; a total that leaves a part row is refused.
  if (!total || !perRow || *total < 1 || *perRow < 1 || *total % *perRow != 0 ||
      *perRow > kMaxLabelW / 8 || *total / *perRow > kMaxLabelH) {
    return sink_.problem("^GFA: размеры не поняты: " + printable(args));
  }
  // The data is everything after the fourth comma; it may hold line breaks.
  size_t pos = 0;
  for (int commas = 0; commas < 4; ++commas) pos = args.find(',', pos) + 1;
  std::string_view data = args.substr(pos);
  std::vector<uint8_t> bits;
  bits.reserve(size_t(*total));
  // Holds the first digit of a pair, or -1 between pairs: 3 and then C gives 3 << 4 | 12, which is
  // 60.
  int high = -1;
  bool bad = false;
  for (char c : data) {
    if (std::isspace((unsigned char)c)) continue;
    int v = hexValue(c);
    if (v < 0) {
      bad = true;
      break;
    }
    if (high < 0) {
      high = v;
    } else {
      bits.push_back(uint8_t(high << 4 | v));
      high = -1;
    }
  }
  if (bad)
    sink_.problem("^GFA: в данных не только шестнадцатеричные цифры (сжатие не поддерживается)");
  else if (long(bits.size()) != *total)
    sink_.problem("^GFA: данных " + std::to_string(bits.size()) + " байт, объявлено " +
                  std::to_string(*total));
  if (auto declared = toInt(list[1]); !declared || *declared != *total)
    sink_.problem("^GFA: число байт " + printable(list[1]) + " не равно числу байт поля " +
                  std::to_string(*total));
  // The data problems reported above do not stop the picture: missing bytes become white dots and
  // extra ones are cut, so bitmap gets exactly perRow bytes for each row.
  bits.resize(size_t(*total), 0);
  page_.bitmap(fieldX_, fieldY_, int(*perRow), int(*total / *perRow), std::move(bits), true,
               BitmapMode::kOr);
}

void Zpl::endFormat() {
  if (!inFormat_) {
    sink_.problem("^XZ без ^XA");
    return;
  }
  // Cleared before the size check, so a format whose label cannot be printed still counts as
  // closed in unprinted().
  inFormat_ = false;
  PrintedLabel label;
  label.language = "zpl";
  int w = widthDots_.value_or(page_.extentW());
  int h = lengthDots_.value_or(page_.extentH());
  label.sizeFromData = widthDots_ && lengthDots_;
  if (!printableSize(w, h)) {
    sink_.problem("^XZ: этикетка " + std::to_string(w) + "x" + std::to_string(h) +
                  " точек не печатается");
    return;
  }
  label.image = page_.render(w, h, label.clipped);
  if (turned_) label.image = turned(label.image);
  double dpmm = dotsPerMM(dpi_);
  // Millimetres are set only for a side the data declared, not for one measured from the drawing.
  if (widthDots_) label.widthMM = *widthDots_ / dpmm;
  if (lengthDots_) label.heightMM = *lengthDots_ / dpmm;
  label.turned = turned_;
  label.copies = copies_;
  sink_.printed(std::move(label));
}

}  // namespace vprinter
