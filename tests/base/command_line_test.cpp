#include "base/command_line.h"

#include <gtest/gtest.h>

namespace dv {
namespace {

TEST(CommandLine, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string arg, want;
  } cases[] = {
      {"background", "background"},
      {"", "\"\""},
      {"C:\\Program Files\\Dorvanelle.exe", "\"C:\\Program Files\\Dorvanelle.exe\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"Этикетки на печать.pdf", "\"Этикетки на печать.pdf\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteWindowsArg(c.arg), c.want) << c.arg;
  EXPECT_EQ(windowsCommandLine({"a b", "c"}), "\"a b\" c");
}

}  // namespace
}  // namespace dv
