/*
 * Checks how a dropped file is recognised and how raw printer files are counted. detectKind judges
 * by content and turns to the file name's extension when the content settles nothing; the tables
 * give a name, the data and the expected kind. rawLabels then takes that kind to choose what it
 * counts, and langMismatch words the refusal when file and printer speak different languages.
 */
#include "drop/kind.h"

#include <gtest/gtest.h>

namespace dv {
namespace {

// A plain literal ends at its first NUL here, so data with NUL bytes is passed as a string with an
// explicit length.
std::string bytes(std::string_view s) { return std::string(s); }

// `pad` bytes of filler, then `marker`: where a marker sits in the window matters.
std::string at(size_t pad, std::string_view marker, char fill = 'x') {
  // The default filler is no blank, so a marker behind it cannot pass for one at the start of the
  // text.
  return std::string(pad, fill) + std::string(marker);
}

struct KindCase {
  const char* what;
  std::string name;
  std::string data;
  const char* kind;
};

// A PDF marker must end within the first 1024 bytes: at 1019 its five bytes just fit, at 1020 they
// do not, and then only the name can make it a PDF. For ZPL that starts with a tilde command, ^XA
// is found at offset 3005 but not at 4103. A folder's dot is not an extension, with either slash.
TEST(DetectKind, ContentFirstThenExtension) {
  const std::string png("\x89PNG\r\n\x1a\n", 8);
  const KindCase cases[] = {
      {"png signature", "a", png + "rest", "png"},
      {"png named pdf", "photo.pdf", png, "png"},
      {"png signature cut short", "a", png.substr(0, 7), "unknown"},
      {"jpeg", "a", bytes("\xFF\xD8\xFF\xE0"), "jpeg"},
      {"jpeg needs three bytes", "a", bytes("\xFF\xD8"), "unknown"},
      {"pdf at start", "a", "%PDF-1.7\n", "pdf"},
      {"pdf marker at 1000", "a", at(1000, "%PDF-1.4"), "pdf"},
      {"pdf marker ending at 1024", "a", at(1019, "%PDF-"), "pdf"},
      {"pdf marker at 1020 is out of the window", "a", at(1020, "%PDF-"), "unknown"},
      {"pdf marker at 1020, named .pdf", "doc.PDF", at(1020, "%PDF-"), "pdf"},
      {"tspl after bom and blank line", "a", "\xEF\xBB\xBF\r\n\r\nSIZE 58 mm,40 mm\r\n", "tspl"},
      {"tspl lower case", "a", "size 58 mm,40 mm\r\n", "tspl"},
      {"tspl word ended by comma", "a", "SIZE,58", "tspl"},
      {"tspl word ended by tab", "a", "GAP\t2 mm", "tspl"},
      {"tspl word alone", "a", "CLS", "tspl"},
      {"tspl after NUL bytes", "a", bytes(std::string("\0\0 \tDIRECTION 1", 14)), "tspl"},
      {"each of the twelve words", "a", "SHIFT 0\r\n", "tspl"},
      {"PRINT is no setup word", "a", "PRINT 1,1\r\n", "unknown"},
      {"BITMAP is no setup word", "label.prn", "BITMAP 0,0,1,1,0,x", "unknown"},
      {"a word that only begins like one", "a", "SIZES 1", "unknown"},
      {"zpl", "a", "^XA^FO10,10^FDhi^FS^XZ", "zpl"},
      {"zpl lower case", "a", "^xa^fdhi^fs^xz", "zpl"},
      {"zpl CT~~CD", "a", "CT~~CD,~CC^~CT~\r\n^XA^XZ", "zpl"},
      {"zpl ~JA then ^XA", "a", "~JA\r\n" + std::string(3000, ' ') + "^XA^XZ", "zpl"},
      {"~HS without ^XA in the window", "a", "~HS" + std::string(4100, ' ') + "^XA", "unknown"},
      {"^ without ^XA", "a", "^FO1,1", "unknown"},
      {"zpl after bom and blanks", "a", "\xEF\xBB\xBF \r\n^XA^XZ", "zpl"},
      {"text named .png", "label.png", "just text", "png"},
      {"text named .jpg", "x.JPG", "just text", "jpeg"},
      {"text named .jpeg", "x.jpeg", "just text", "jpeg"},
      {"text", "notes.txt", "just text", "unknown"},
      {"dot only in a folder name", "dir.pdf\\file", "just text", "unknown"},
      {"dot only in a folder name, slash", "dir.png/file", "just text", "unknown"},
      {"no extension rule for raw files", "label.zpl", "nothing", "unknown"},
      {"empty", "empty.txt", "", "unknown"},
  };
  for (const KindCase& c : cases) EXPECT_EQ(detectKind(c.name, c.data), c.kind) << c.what;
}

// The count at the end catches a word added to the product's list but not to this one.
TEST(DetectKind, TheTwelveSetupWords) {
  for (const char* w : {"SIZE", "CLS", "GAP", "BLINE", "DIRECTION", "REFERENCE", "SPEED", "DENSITY",
                        "CODEPAGE", "SET", "OFFSET", "SHIFT"})
    EXPECT_EQ(detectKind("a", std::string(w) + " 1\r\n"), "tspl") << w;
  EXPECT_EQ(tsplCommands().size(), 12u);
}

// Commands are counted, not copies: PRINT 1,5 is one label. ZPL counts ^XZ in either case of
// letters, and data in which nothing can be counted still gives 1, as with the format that has no
// end.
TEST(RawLabels, CountsPrintCommandsOrFormatEnds) {
  struct {
    const char* kind;
    std::string data;
    int labels;
  } cases[] = {
      {"zpl", "^XA^FDa^XZ^XA^FDb^XZ\r\n^xa^fdc^xz", 3},
      {"zpl", "^XA^FDno end", 1},
      {"tspl", "SIZE 58 mm,40 mm\r\nPRINT 1,5\r\n", 1},
      {"tspl", "CLS\r\nprint 1\r\nCLS\r\nPRINT 1\r\n", 2},
      {"tspl", "CLS\r\nPRINT\r\n", 1},  // the word must be followed by a blank
  };
  for (const auto& c : cases) EXPECT_EQ(rawLabels(c.kind, c.data), c.labels) << c.data;
}

// The file's language comes first, the printer's second; swapped arguments would give the user the
// wrong advice.
TEST(LangMismatch, NamesBothLanguages) {
  EXPECT_EQ(langMismatch("ZPL", "TSPL").message(),
            "Это файл для принтера ZPL, а принтер печатает TSPL. Если ваш принтер понимает ZPL, "
            "нажмите «Помочь с печатью» в окне Dorvanelle: переключим.");
}

}  // namespace
}  // namespace dv
