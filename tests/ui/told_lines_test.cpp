#include "ui/told_lines.h"

#include <gtest/gtest.h>

namespace dv {
namespace {

TEST(ToldLines, UnderLineOneAndAtTheHeadOfTheTip) {
  std::vector<Told> told = {{Topic::Update, "Обновление отменено.", "Обновление отменено", 0, true},
                            {Topic::Backup, "Копии не сохраняются.", "Копии стоят", 0, false}};
  EXPECT_EQ(withTold("Связь есть.", told),
            "Связь есть.\nОбновление отменено.\nКопии не сохраняются.");
  EXPECT_EQ(withTold("Связь есть.", {}), "Связь есть.");
  EXPECT_EQ(toldTip("Dorvanelle", told), "Обновление отменено\nКопии стоят\nDorvanelle");
  EXPECT_EQ(toldTip("Dorvanelle", {}), "Dorvanelle");
}

}  // namespace
}  // namespace dv
