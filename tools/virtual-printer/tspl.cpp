/*
 * Interprets a TSPL byte stream one command at a time. step() cuts off a text line for command(),
 * or hands BITMAP to its own parser because raw picture bytes follow its header. Setup commands
 * change state that lasts across labels, and drawing commands add to the page with the current
 * reference point. PRINT renders the page and passes the result to the sink, which also hears of
 * unknown and malformed commands.
 */
#include "tspl.h"

#include "commands.h"

namespace vprinter {

namespace {

// A line this long is carried out without its line end, so input that never sends one cannot grow
// the wait without limit.
constexpr size_t kMaxLine = 64 * 1024;
// Five commas must turn up within this many bytes, or the BITMAP header counts as malformed.
constexpr size_t kMaxBitmapHeader = 96;

// Character cells of the resident fonts "1" to "8" at 203 dpi.
struct Cell {
  double w, h;
};
std::optional<Cell> residentFont(std::string_view name) {
  static constexpr Cell cells[] = {{8, 12},  {12, 20}, {16, 24}, {24, 32},
                                   {32, 48}, {14, 19}, {21, 27}, {14, 25}};
  if (name.size() == 1 && name[0] >= '1' && name[0] <= '8') return cells[name[0] - '1'];
  return std::nullopt;
}

std::string_view unquote(std::string_view s) {
  s = trim(s);
  // The size check keeps a lone quote from serving as both the opening and the closing one.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

bool startsWithWord(std::string_view in, std::string_view word) {
  if (in.size() <= word.size()) return false;
  return upper(in.substr(0, word.size())) == word && (in[word.size()] == ' ');
}

}  // namespace

size_t Tspl::step(std::string_view in, bool atEnd) {
  // Must come before the search for a line end, since picture bytes may contain LF or ESC
  // themselves.
  if (startsWithWord(in, "BITMAP")) return bitmap(in, atEnd);
  if (!atEnd && in.size() <= 7 && std::string_view("BITMAP ").starts_with(upper(in))) return 0;
  // A line ends at LF; an ESC starts an immediate command even without a line end before it.
  size_t end = in.find_first_of("\n\x1b");
  if (end == std::string_view::npos) {
    if (!atEnd && in.size() < kMaxLine) return 0;
    end = in.size();
  }
  std::string_view line = in.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!trim(line).empty()) command(trim(line));
  // LF is used up with its line, but an ESC is not counted and stays at the front of the input for
  // the caller.
  return end < in.size() && in[end] == '\n' ? end + 1 : end;
}

// Turns a length into millimetres: a plain 4 is 101.6 mm, and 400 dots at 203 dpi are 400 / 8 = 50
// mm. An unknown unit gives none, and the caller reports it.
std::optional<double> Tspl::lengthMM(std::string_view arg) const {
  std::string unit;
  auto v = toNumber(arg, &unit);
  if (!v) return std::nullopt;
  if (unit == "mm") return *v;
  if (unit == "dot" || unit == "dots") return *v / dotsPerMM(dpi_);
  if (unit.empty()) return *v * 25.4;  // plain numbers are inches
  return std::nullopt;
}

void Tspl::command(std::string_view line) {
  size_t blank = line.find(' ');
  std::string name = upper(line.substr(0, blank));
  std::string_view rest = blank == std::string_view::npos ? "" : trim(line.substr(blank));
  auto args = splitArgs(rest);
  auto intArg = [&](size_t i) -> std::optional<long> {
    return i < args.size() ? toInt(args[i]) : std::nullopt;
  };

  if (name == "SIZE") {
    auto w = args.size() > 0 ? lengthMM(args[0]) : std::nullopt;
    auto h = args.size() > 1 ? lengthMM(args[1]) : std::nullopt;
    // Both values are checked before either is stored, so a bad SIZE leaves the earlier size in
    // force.
    if (!w || !h) return sink_.problem("SIZE не понят: " + printable(rest));
    widthMM_ = w;
    heightMM_ = h;
  } else if (name == "GAP") {
    auto g = args.size() > 0 ? lengthMM(args[0]) : std::nullopt;
    if (!g) return sink_.problem("GAP не понят: " + printable(rest));
    gapMM_ = g;
  } else if (name == "DIRECTION") {
    auto d = intArg(0);
    if (!d || (*d != 0 && *d != 1)) return sink_.problem("DIRECTION не понят: " + printable(rest));
    turned_ = *d == 0;
    // A missing or unreadable second argument means not mirrored.
    mirrored_ = intArg(1).value_or(0) == 1;
  } else if (name == "REFERENCE") {
    auto x = intArg(0), y = intArg(1);
    if (!x || !y) return sink_.problem("REFERENCE не понят: " + printable(rest));
    // Added to coordinates as each command is drawn, so a later REFERENCE does not move what is
    // already on the page.
    refX_ = int(*x);
    refY_ = int(*y);
  } else if (name == "CLS") {
    // Drops the drawing but keeps size, gap, direction and reference.
    page_.clear();
    drawnSincePrint_ = false;
  } else if (name == "BAR") {
    auto x = intArg(0), y = intArg(1), w = intArg(2), h = intArg(3);
    if (!x || !y || !w || !h) return sink_.problem("BAR не понят: " + printable(rest));
    page_.rect(refX_ + int(*x), refY_ + int(*y), int(*w), int(*h));
    draw();
  } else if (name == "BOX") {
    auto x = intArg(0), y = intArg(1), xe = intArg(2), ye = intArg(3), t = intArg(4);
    if (!x || !y || !xe || !ye || !t) return sink_.problem("BOX не понят: " + printable(rest));
    // BOX names the opposite corner, not a size: 10,10,110,60 is a box of 100 x 50.
    page_.box(refX_ + int(*x), refY_ + int(*y), int(*xe - *x), int(*ye - *y), int(*t));
    draw();
  } else if (name == "TEXT") {
    text(rest);
  } else if (name == "PRINT") {
    print(rest);
  } else {
    sink_.unknown(printable(name));
  }
}

// TEXT x,y,"font",rotation,x-multiplication,y-multiplication,[alignment,]"content"
void Tspl::text(std::string_view rest) {
  auto args = splitArgs(rest);
  // Seven is the count without alignment. The content is read from the last argument, so it is
  // found with or without that option.
  if (args.size() < 7) return sink_.problem("TEXT не понят: " + printable(rest));
  auto x = toInt(args[0]), y = toInt(args[1]), rot = toInt(args[3]);
  auto xm = toNumber(args[4]), ym = toNumber(args[5]);
  if (!x || !y || !rot || !xm || !ym || (*rot % 90) != 0)
    return sink_.problem("TEXT не понят: " + printable(rest));
  std::string content;
  std::string_view raw = unquote(args.back());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw.substr(i, 4) == "\\[\"]") {  // the escape TSPL uses for a quote inside text
      content += '"';
      // Three here plus the loop's own step pass the four characters of the escape.
      i += 3;
    } else {
      content += raw[i];
    }
  }
  std::string_view font = unquote(args[2]);
  TextStyle style;
  if (auto cell = residentFont(font)) {
    // Cells are given for 8 dots per mm, so 300 dpi scales them by 1.5: font "3" (16 x 24) at
    // multiplication 2 becomes 48 x 72 dots.
    double scale = dotsPerMM(dpi_) / 8.0;
    style.cellW = cell->w * scale * *xm;
    style.cellH = cell->h * scale * *ym;
  } else {
    // Scalable fonts take their multiplications as point sizes.
    style.cellH = *ym * dpi_ / 72.0;
    style.cellW = *xm * dpi_ / 72.0 * 0.6;
  }
  // Brings any multiple of 90 into 0 to 270, as the glyph layout expects: -90 becomes 270 and 450
  // becomes 90.
  style.rotation = int(((*rot % 360) + 360) % 360);
  page_.text(refX_ + int(*x), refY_ + int(*y), content, style);
  draw();
}

// PRINT sets[,copies]
void Tspl::print(std::string_view rest) {
  auto args = splitArgs(rest);
  auto sets = toInt(args[0]);
  auto copies = args.size() > 1 ? toInt(args[1]) : std::optional<long>(1);
  if (!sets || !copies || *sets < 1 || *copies < 1)
    return sink_.problem("PRINT не понят: " + printable(rest));
  PrintedLabel label;
  label.language = "tspl";
  int dpmm = dotsPerMM(dpi_);
  // With SIZE 58 mm,40 mm at 203 dpi the label is 464 x 320 dots; without SIZE the drawing's own
  // extent is used.
  int w = widthMM_ ? int(*widthMM_ * dpmm) : page_.extentW();
  int h = heightMM_ ? int(*heightMM_ * dpmm) : page_.extentH();
  label.sizeFromData = widthMM_ && heightMM_;
  // Checked before rendering, which allocates a byte per dot. A refused label still counts as
  // unprinted.
  if (!printableSize(w, h))
    return sink_.problem("PRINT: этикетка " + std::to_string(w) + "x" + std::to_string(h) +
                         " точек не печатается");
  label.image = page_.render(w, h, label.clipped);
  if (mirrored_) label.image = mirrored(label.image);
  if (turned_) label.image = turned(label.image);
  label.widthMM = widthMM_;
  label.heightMM = heightMM_;
  label.gapMM = gapMM_;
  label.turned = turned_;
  label.mirrored = mirrored_;
  // One picture is handed over with a count: PRINT 2,3 gives 6 copies. The page is not cleared, so
  // another PRINT without CLS repeats the drawing.
  label.copies = int(*sets * *copies);
  drawnSincePrint_ = false;
  sink_.printed(std::move(label));
}

// BITMAP x,y,width in bytes,height,mode,<width x height raw bytes>
size_t Tspl::bitmap(std::string_view in, bool atEnd) {
  size_t header = 0;
  int commas = 0;
  for (size_t i = 0; i < in.size() && i < kMaxBitmapHeader; ++i) {
    if (in[i] == ',' && ++commas == 5) {
      header = i + 1;
      break;
    }
  }
  // With a bad header the length of the data is unknown, so reading resumes after the next LF, or
  // drops all that is there.
  auto skipLine = [&] {
    size_t end = in.find('\n');
    return end == std::string_view::npos ? in.size() : end + 1;
  };
  if (header == 0) {
    if (!atEnd && in.size() < kMaxBitmapHeader) return 0;
    sink_.problem("BITMAP: заголовок не понят");
    return skipLine();
  }
  // Skips the 7 bytes of "BITMAP " and leaves out the fifth comma: in "BITMAP 0,0,2,16,0," header
  // is 18, the arguments take 10 bytes, and 2 * 16 = 32 data bytes follow.
  auto args = splitArgs(in.substr(7, header - 8));
  auto x = toInt(args[0]), y = toInt(args[1]), wb = toInt(args[2]), h = toInt(args[3]),
       mode = toInt(args[4]);
  // These limits bound how much data the next step may wait for: 600 bytes by 12000 rows at most.
  if (!x || !y || !wb || !h || !mode || *wb < 1 || *h < 1 || *wb > kMaxLabelW / 8 ||
      *h > kMaxLabelH) {
    sink_.problem("BITMAP: заголовок не понят: " + printable(in.substr(0, header)));
    return skipLine();
  }
  size_t size = size_t(*wb) * size_t(*h);
  if (in.size() - header < size) {
    if (!atEnd) return 0;
    sink_.problem("BITMAP: данных меньше, чем объявлено");
  }
  // At the end of input this may be shorter than announced; the page fills the missing rows with
  // white.
  std::string_view data = in.substr(header, size);
  BitmapMode m = *mode == 1   ? BitmapMode::kOr
                 : *mode == 2 ? BitmapMode::kXor
                              : BitmapMode::kOverwrite;
  // An unknown mode is reported, yet the picture is still drawn, as overwrite.
  if (*mode < 0 || *mode > 2) sink_.problem("BITMAP: неизвестный режим " + std::to_string(*mode));
  // The false is the polarity: in TSPL data a 0 bit is a black dot.
  page_.bitmap(refX_ + int(*x), refY_ + int(*y), int(*wb), int(*h),
               std::vector<uint8_t>(data.begin(), data.end()), false, m);
  draw();
  // A line end after the data is not counted; step() then takes it as an empty line.
  return header + data.size();
}

}  // namespace vprinter
