/*
 * Checks which printer a dropped file goes to, with which settings and language, and how that
 * choice is put into words. chooseTarget takes the server's settings, the identifier chosen in the
 * window and the local settings, and returns a target that also records where each part came from.
 * The language rules are tested separately through langOf and guessProtocol. The remaining tests
 * cover printer titles and the text made from a finished target.
 */
#include "drop/target.h"

#include <gtest/gtest.h>

#include "printers/printers.h"

namespace dv {
namespace {

// What a chosen printer gets when neither map has a usable entry for it. The values are
// positional: width and height come first, and resolution, the upside-down flag, language and
// stamp come last.
const PrinterSettings kDefault{58, 40, 2, 203, false, "", 0};

// The three inputs of chooseTarget and the expected result. A target lists the identifier, its
// settings, the source of the settings, who picked the printer ("window" or "app"), the language
// and the source of the language.
struct ChoiceCase {
  const char* what;
  PrinterSettingsMap server;
  std::string chosen;
  PrinterSettingsMap local;
  dropTarget want;
  // Rows that expect a target can leave this out. A failing row still expects a target, blank but
  // for "app".
  bool fails = false;
};

// An identifier chosen in the window wins even when no map knows it. Without one, the server entry
// with the greatest stamp above -1 is taken, and equal stamps go to the identifier that sorts
// first. Settings come from the server, then the local entry, then the defaults. The language goes
// down its own chain of server, local and guess, so the two sources may differ.
TEST(ChooseTarget, EveryRule) {
  // The digit in each name is the stamp, so tcp:a with 7 beats tcp:b with 5.
  const PrinterSettings s5{58, 40, 2, 203, false, "tspl", 5};
  const PrinterSettings s7{100, 150, 2, 300, true, "zpl", 7};
  // Server entries pass through untouched, even with zero size or 600 dpi, while a local 600
  // becomes 203 and a local 300 stays. A local entry of zero width counts as absent altogether, so
  // its "zpl" is ignored and tcp:a ends up with a guessed "tspl". Only the resolved language is
  // normalized: " TSPL " stays as written in the settings but gives "tspl" in the target.
  const ChoiceCase cases[] = {
      {"nothing known", {}, "", {}, {"", {}, "", "app", "", ""}, true},
      {"only stamps of -1 or less",
       {{"tcp:a", {58, 40, 2, 203, false, "", -1}}},
       "",
       {},
       {"", {}, "", "app", "", ""},
       true},
      {"greatest stamp",
       {{"tcp:a", s7}, {"tcp:b", s5}},
       "",
       {},
       {"tcp:a", s7, "server", "app", "zpl", "server"}},
      {"equal stamps: first identifier",
       {{"tcp:b", s7}, {"tcp:a", {s5.W, 40, 2, 203, false, "tspl", 7}}},
       "",
       {},
       {"tcp:a", {58, 40, 2, 203, false, "tspl", 7}, "server", "app", "tspl", "server"}},
      {"stamp 0 beats -1",
       {{"tcp:z", {1, 1, 0, 0, false, "", 0}}},
       "",
       {},
       {"tcp:z", {1, 1, 0, 0, false, "", 0}, "server", "app", "tspl", "guess"}},
      {"chosen printer nobody knows",
       {{"tcp:a", s7}},
       "spool:ZDesigner GK420d",
       {},
       {"spool:ZDesigner GK420d", kDefault, "local", "window", "zpl", "guess"}},
      {"local entry of zero width is absent",
       {},
       "com:COM3",
       {{"com:COM3", {0, 40, 3, 300, true, "zpl", 0}}},
       {"com:COM3", kDefault, "local", "window", "tspl", "guess"}},
      {"local entry at 600 dpi prints at 203",
       {},
       "com:COM3",
       {{"com:COM3", {75, 120, 3, 600, true, "zpl", 0}}},
       {"com:COM3", {75, 120, 3, 203, true, "zpl", 0}, "local", "window", "zpl", "local"}},
      {"local 300 dpi stays",
       {},
       "com:COM3",
       {{"com:COM3", {75, 120, 3, 300, false, " TSPL ", 0}}},
       {"com:COM3", {75, 120, 3, 300, false, " TSPL ", 0}, "local", "window", "tspl", "local"}},
      {"server entry as stored, 600 dpi and zero size included",
       {{"com:COM3", {0, 0, 0, 600, false, "zpl", 1}}},
       "com:COM3",
       {{"com:COM3", {75, 120, 3, 300, false, "tspl", 0}}},
       {"com:COM3", {0, 0, 0, 600, false, "zpl", 1}, "server", "window", "zpl", "server"}},
      {"server without language, local with zpl",
       {{"tcp:a", {58, 40, 2, 203, false, "", 3}}},
       "",
       {{"tcp:a", {43, 25, 2, 203, false, "zpl", 0}}},
       {"tcp:a", {58, 40, 2, 203, false, "", 3}, "server", "app", "zpl", "local"}},
      {"server EPL and no local entry: guessed",
       {{"usb:VID_0A5F&PID_0100#X1", {58, 40, 2, 203, false, "EPL", 3}}},
       "",
       {},
       {"usb:VID_0A5F&PID_0100#X1",
        {58, 40, 2, 203, false, "EPL", 3},
        "server",
        "app",
        "zpl",
        "guess"}},
      {"local language from a zero-size entry is not used",
       {{"tcp:a", {58, 40, 2, 203, false, "", 3}}},
       "",
       {{"tcp:a", {0, 25, 2, 203, false, "zpl", 0}}},
       {"tcp:a", {58, 40, 2, 203, false, "", 3}, "server", "app", "tspl", "guess"}},
  };
  for (const ChoiceCase& c : cases) {
    TargetChoice got = chooseTarget(c.server, c.chosen, c.local);
    EXPECT_EQ(got.target, c.want) << c.what;
    EXPECT_EQ(got.error.has_value(), c.fails) << c.what;
    // Looked into only when present, since a missing error has already failed the check above and
    // must not be dereferenced.
    if (got.error) {
      EXPECT_EQ(got.error->message(), "Выберите принтер в окне Dorvanelle.");
      EXPECT_TRUE(got.error->is(errNoDropPrinter));
    }
  }
}

// Case and outer white space are ignored, but the rest must match in full, so "tspl2" and "z pl"
// give an empty result. So does "epl", in line with the EPL row above that falls through to a
// guess.
TEST(LangOf, OnlyTheTwoLanguages) {
  const std::pair<const char*, const char*> cases[] = {
      {"tspl", "tspl"}, {" ZPL", "zpl"}, {"Zpl\t\n", "zpl"}, {"TSPL", "tspl"},
      {"epl", ""},      {"", ""},        {"z pl", ""},       {"tspl2", ""}};
  for (auto [in, out] : cases) EXPECT_EQ(langOf(in), out) << in;
}

// A vendor id or a telling word in the queue name gives "zpl", and the id matches in either letter
// case. Everything else here falls back to "tspl", including a network address, which says nothing
// about the language.
TEST(GuessProtocol, ByIdentifierOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"usb:VID_0A5F&PID_0100#X1", "zpl"},
      {"usb:vid_0a5f&pid_0100#x1", "zpl"},
      {"spool:ZDesigner GK420d", "zpl"},
      {"spool:Godex G500 ZPL", "zpl"},
      {"spool:Zebra ZD421", "zpl"},
      {"tcp:10.0.0.5", "tspl"},
      {"usb:VID_0483&PID_5743#A1", "tspl"},
      // Only the first vendor id counts.
      {"usb:VID_0483&PID_5743#VID_0A5F", "tspl"},
      {"com:COM3", "tspl"},
  };
  for (auto [id, lang] : cases) EXPECT_EQ(guessProtocol(id), lang) << id;
}

// USB titles depend on the vendor id. An unknown vendor shows its ids without the serial number
// after "#", and an address without "#" is shown whole. A spool printer uses its name, or the
// address when the name is empty. With no colon in the identifier only the name is left, which may
// be empty.
TEST(PrinterTitles, ByKindOfIdentifier) {
  struct {
    const char* id;
    const char* kind;
    const char* name;
    const char* title;
  } cases[] = {
      {"com:COM3", "com", "COM3", "Принтер на порту COM3"},
      {"tcp:10.0.0.5:9100", "tcp", "", "Сетевой принтер 10.0.0.5:9100"},
      {"usb:VID_0483&PID_5743#A1B2C3", "usb", "", "Термопринтер Xprinter (USB)"},
      {"usb:VID_0A5F&PID_0100#X1", "usb", "", "Термопринтер Zebra (USB)"},
      {"usb:VID_1111&PID_2222#SN1", "usb", "", "Принтер VID_1111&PID_2222 (USB)"},
      {"usb:somedevice", "usb", "", "Принтер somedevice (USB)"},
      {"spool:Office Laser", "spool", "Office Laser", "Office Laser"},
      {"spool:Office Laser", "spool", "", "Office Laser"},
      // The kind field is not consulted, the identifier is.
      {"com:COM7", "usb", "whatever", "Принтер на порту COM7"},
      {"nocolon", "spool", "", ""},
      {"nocolon", "spool", "Named", "Named"},
  };
  for (const auto& c : cases) EXPECT_EQ(printerTitle(c.id, c.kind, c.name), c.title) << c.id;
}

TEST(PrinterTitles, EqualTitlesAreNumbered) {
  // Three different vendor ids lead to the same title here, so different hardware alone does not
  // keep titles apart.
  std::vector<PrinterInfo> printers = {
      {"usb:VID_0483&PID_5743#A1", "usb", ""},
      {"usb:VID_0416&PID_5011#B2", "usb", ""},
      {"com:COM3", "com", "COM3"},
      {"usb:VID_1FC9&PID_2016#C3", "usb", ""},
      {"spool:Термопринтер Xprinter (USB) 2", "spool", "Термопринтер Xprinter (USB) 2"},
  };
  // Results keep the order of the input. The first of the equal titles stays bare, the next two
  // get 2 and 3, and the COM port between them does not disturb the count.
  std::vector<std::string> want = {"Термопринтер Xprinter (USB)", "Термопринтер Xprinter (USB) 2",
                                   "Принтер на порту COM3", "Термопринтер Xprinter (USB) 3",
                                   // A numbered title is not checked again against other titles.
                                   "Термопринтер Xprinter (USB) 2"};
  EXPECT_EQ(printerTitles(printers), want);
  EXPECT_TRUE(printerTitles({}).empty());
}

TEST(TargetText, PartsAndLine) {
  // The settings hold no language here, so the TSPL in the text can only come from the target's
  // resolved language. The usual 203 dpi is left out.
  dropTarget local{"tcp:a", {58, 40, 2, 203, false, "", 0}, "local", "window", "tspl", "guess"};
  EXPECT_EQ(targetParts(local), "рулон 58×40 мм, TSPL");
  EXPECT_EQ(targetLine(local), "Рулон 58×40 мм, TSPL.");
  // Settings from the server add a sentence to targetLine saying where size and rotation are set;
  // targetParts stays the same bare fragment.
  dropTarget server{"tcp:a", {100, 150, 3, 300, true, "zpl", 4}, "server", "app", "zpl", "server"};
  EXPECT_EQ(targetParts(server), "рулон 100×150 мм, ZPL, 300 dpi, перевёрнуто");
  EXPECT_EQ(
      targetLine(server),
      "Рулон 100×150 мм, ZPL, 300 dpi, перевёрнуто. Размер и переворот задаёт окно приложения "
      "Тиркалона.");
  // A resolution of 600 is not mentioned either, unlike the 300 above.
  dropTarget odd{"tcp:a", {43.5, 25.25, 2, 600, false, "", 0}, "local", "window", "zpl", "guess"};
  EXPECT_EQ(targetLine(odd), "Рулон 43.5×25.25 мм, ZPL.");
}

TEST(TargetText, SizeText) {
  EXPECT_EQ(sizeText(58, 40), "58×40");
  EXPECT_EQ(sizeText(43.5, 25), "43.5×25");
  // 100 / 12 is 8.3333…, cut to six significant digits; whole numbers show no decimal point.
  EXPECT_EQ(sizeText(100.0 / 12, 40.5), "8.33333×40.5");
}

}  // namespace
}  // namespace dv
