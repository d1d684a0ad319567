// The drop panel shows the first label of the data that was sent: for a
// file placed on the roll that is the placed label, not the page.
#include <gtest/gtest.h>

#include "base/format.h"
#include "core/log.h"
#include "drop/print_data.h"
#include "render/label_picture.h"

namespace dv {
namespace {

// One page of w × h points with a black box at (x, y) from the bottom left.
std::string onePagePdf(double w, double h, double x, double y, double bw, double bh) {
  std::string content = format("0 g %.3f %.3f %.3f %.3f re f\n", x, y, bw, bh);
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.3f %.3f] /Contents 4 0 R >>", w, h),
      format("<< /Length %d >>\nstream\n%sendstream", content.size(), content)};
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); i++) {
    offsets.push_back(out.size());
    out += format("%d 0 obj\n%s\nendobj\n", i + 1, objects[i]);
  }
  size_t xref = out.size();
  out += format("xref\n0 %d\n0000000000 65535 f \n", objects.size() + 1);
  for (size_t o : offsets) out += format("%010d 00000 n \n", o);
  out += format("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n", objects.size() + 1,
                xref);
  return out;
}

TEST(PlacedLabelPicture, ShowsTheTurnedLabel) {
  const double mm = 72 / 25.4;
  // A 150 × 100 mm page with a box 20 mm from the left, 10 mm from the top.
  std::string pdf = onePagePdf(150 * mm, 100 * mm, 20 * mm, 70 * mm, 30 * mm, 20 * mm);
  for (const char* lang : {"tspl", "zpl"}) {
    dropTarget t{
        "tcp:127.0.0.1:9", {100, 150, 2, 203, false, lang, 0}, "local", "window", lang, "local"};
    DropBuild b = buildDrop("wide.pdf", pdf, t);
    ASSERT_FALSE(b.error) << b.error->message();
    EXPECT_EQ(b.job.Said, "Повернул этикетку, чтобы она легла на рулон.");
    auto pic = firstLabelPicture(b.job.Data, lang);
    ASSERT_TRUE(pic) << lang;
    EXPECT_EQ(pic->W, 800) << lang;
    EXPECT_EQ(pic->H, 1200) << lang;
    // Turned clockwise: the page's top edge is the label's right edge, so the
    // box lies 10 to 30 mm from the right and 20 to 50 mm from the top.
    int x0 = pic->W, y0 = pic->H, x1 = -1, y1 = -1;
    for (int y = 0; y < pic->H; y++)
      for (int x = 0; x < pic->W; x++)
        if (pic->Black[static_cast<size_t>(y) * pic->W + x])
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    EXPECT_NEAR(x0, 800 - 30 * 8, 2) << lang;
    EXPECT_NEAR(x1, 800 - 10 * 8 - 1, 2) << lang;
    EXPECT_NEAR(y0, 20 * 8, 2) << lang;
    EXPECT_NEAR(y1, 50 * 8 - 1, 2) << lang;
  }
}

TEST(PlacedLabelPicture, TheLogNamesTheRuleAndTheSizes) {
  const double mm = 72 / 25.4;
  std::vector<std::string> lines;
  setLogHookForTesting([&](const std::string& line) { lines.push_back(line); });
  dropTarget t{
      "tcp:127.0.0.1:9", {100, 150, 2, 203, false, "tspl", 0}, "local", "window", "tspl", "local"};
  DropBuild turned = buildDrop("wide.pdf", onePagePdf(150 * mm, 100 * mm, 9, 9, 99, 99), t);
  DropBuild scaled = buildDrop("4x6.pdf", onePagePdf(101.6 * mm, 152.4 * mm, 9, 9, 99, 99), t);
  setLogHookForTesting(nullptr);
  ASSERT_FALSE(turned.error);
  ASSERT_FALSE(scaled.error);
  EXPECT_EQ(scaled.job.Said, "Подогнал этикетку 101.6×152.4 мм под рулон 100×150 мм.");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("PDF \"wide.pdf\": рулон 100×150 мм: страница 1 150×100 мм повёрнута"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("страница 1 101.6×152.4 мм в масштабе 98.43 % на рулон"),
            std::string::npos)
      << lines[1];
}

}  // namespace
}  // namespace dv
