// Print's dispatch and the status byte.
#include <gtest/gtest.h>

#include "printers/printers.h"
#include "printers/transport.h"

namespace dv {
namespace {

TEST(Print, IdentifiersThatNameNoPrinter) {
  struct Case {
    const char* id;
    const char* error;
  } cases[] = {
      {"Printer1", R"(непонятный принтер "Printer1")"},
      {"", R"(непонятный принтер "")"},
      {"Принтер \"склад\"", R"(непонятный принтер "Принтер \"склад\"")"},
      {"lpt:1", R"(агент не умеет печатать на "lpt")"},
      // Kinds are compared exactly, in lower case.
      {"TCP:127.0.0.1", R"(агент не умеет печатать на "TCP")"},
      {"Usb:VID_0483&PID_5743#A1", R"(агент не умеет печатать на "Usb")"},
      {":127.0.0.1", R"(агент не умеет печатать на "")"},
  };
  Config cfg;
  for (const Case& c : cases) {
    auto r = Print(cfg, c.id, "tspl", "SIZE 58 mm,40 mm\r\nPRINT 1\r\n");
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error().message(), c.error);
  }
}

// Set bits are named from the lowest up and joined with commas: 0x05 is 0x01 plus 0x04, so "head
// open, out of paper". Zero has no bit to name and reads "ready".
TEST(Print, StatusByteNames) {
  struct Case {
    uint8_t byte;
    const char* text;
  } cases[] = {
      {0x00, "ready"},
      {0x01, "head open"},
      {0x05, "head open, out of paper"},
      {0x11, "head open, pause"},
      {0x20, "printing"},
      {0x80, "other error"},
      {0xFF,
       "head open, paper jam, out of paper, out of ribbon, pause, printing, cover open, "
       "other error"},
  };
  for (const Case& c : cases) EXPECT_EQ(tsplStatus(c.byte), c.text) << int(c.byte);
}

}  // namespace
}  // namespace dv
