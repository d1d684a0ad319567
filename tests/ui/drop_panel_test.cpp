// What the drop panel takes from another process, and its progress texts.
#include "ui/drop_panel.h"

#include <gtest/gtest.h>

#include <string>

#include "drop/handover.h"

namespace dv {
namespace {

std::optional<std::string> take(std::string_view bytes, uint64_t tag = kDropTextTag) {
  return acceptDropText(tag, bytes.data(), bytes.size());
}

TEST(DropPanel, HandOverTakesOnlyOurTagAndSize) {
  EXPECT_EQ(take("Напечатано: 1 этикетка."), "Напечатано: 1 этикетка.");
  EXPECT_EQ(take(std::string(4096, 'a'))->size(), 4096u);
  EXPECT_FALSE(take(std::string(4097, 'a')));
  EXPECT_FALSE(take(""));
  EXPECT_FALSE(take("x", kDropTextTag + 1));
  // All eight bytes count: a tag with something in its high half is not ours.
  EXPECT_FALSE(take("x", kDropTextTag | (uint64_t{1} << 40)));
  EXPECT_FALSE(acceptDropText(kDropTextTag, nullptr, 5));
}

TEST(DropPanel, HandOverMendsBadBytes) {
  EXPECT_EQ(take("a\xff"
                 "b"),
            "a?b");
  EXPECT_EQ(take("конец\xd0"), "конец?");           // a sequence cut off at the end
  EXPECT_EQ(take("\xef\xbf\xbd"), "\xef\xbf\xbd");  // a real U+FFFD stays
  EXPECT_EQ(take(std::string("a\0b", 3)), "a?b");   // a zero byte would cut the line short
}

TEST(DropPanel, ProgressTexts) {
  EXPECT_EQ(dropProgressText(0, 1, "a.pdf"), "Печатаю «a.pdf»…");
  EXPECT_EQ(dropProgressText(1, 3, "b.png"), "Печатаю «b.png», файл 2 из 3…");
}

}  // namespace
}  // namespace dv
