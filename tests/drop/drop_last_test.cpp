/*
 * Checks how saveLastDrop and lastDrop keep the latest printed and the latest failed file on disk,
 * each as a pair of bytes and JSON description. A save picks its slot by whether an error is
 * given, and a read prefers a complete failed slot to the printed one. The tests also damage or
 * block single files of a pair to see what a read then returns. The fixture gives each test a
 * fresh data folder, so no slot carries over.
 */
#include "drop/drop_last.h"

#include <regex>

#include "base/json.h"
#include "drop/printer_settings.h"
#include "drop_home.h"

namespace dv {
namespace {

using DropLast = DropHome;

TEST_F(DropLast, TwoSlotsFailedFirst) {
  EXPECT_FALSE(lastDrop());
  saveLastDrop("ok.zpl", "^XA^XZ", std::nullopt);
  auto last = lastDrop();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->data, "^XA^XZ");
  Json d = parseJson(last->description).value();
  EXPECT_EQ(d["kind"], "printed");
  EXPECT_EQ(d["ok"], true);
  EXPECT_FALSE(d.contains("error"));

  // The error sends this one to the failed slot; the next save, without an error, replaces the
  // printed pair and leaves the failed one alone.
  saveLastDrop("bad.txt", "hello", Error("Файл пустой."));
  saveLastDrop("later.zpl", "^XA^FD2^XZ", std::nullopt);
  // The failed one wins, whatever the times.
  last = lastDrop();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->data, "hello");
  EXPECT_EQ(parseJson(last->description).value()["name"], "bad.txt");
  EXPECT_EQ(readFile(dropLastDir() / "printed.data").value(), "^XA^FD2^XZ");
}

// The stored line has no "kind"; lastDrop adds it from the slot it read, in its alphabetical place
// between "error" and "name".
TEST_F(DropLast, DescriptionIsOneCompactLineInKeyOrder) {
  saveLastDrop("Этикетка.pdf", "12345", Error("Ой"));
  std::string text = readFile(dropLastDir() / "failed.json").value();
  EXPECT_TRUE(std::regex_match(
      text,
      std::regex(
          R"re(\{"at":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d","error":"Ой","name":"Этикетка.pdf","ok":false,"size":5\})re")))
      << text;
  auto last = lastDrop();
  ASSERT_TRUE(last);
  EXPECT_TRUE(std::regex_match(
      last->description,
      std::regex(
          R"re(\{"at":"[^"]+","error":"Ой","kind":"failed","name":"Этикетка.pdf","ok":false,"size":5\})re")))
      << last->description;
}

TEST_F(DropLast, LargeFilesAreNotKept) {
  saveLastDrop("small.pdf", std::string(5000000, 'a'), std::nullopt);
  // 5242880 is 5 × 1024 × 1024 bytes and is still kept; one byte more, below, leaves the slot as
  // it was.
  saveLastDrop("edge.pdf", std::string(5242880, 'b'), std::nullopt);
  EXPECT_EQ(parseJson(lastDrop()->description).value()["name"], "edge.pdf");
  saveLastDrop("big.pdf", std::string(5242881, 'c'), std::nullopt);
  saveLastDrop("big.pdf", std::string(6000000, 'c'), Error("x"));
  auto last = lastDrop();
  ASSERT_TRUE(last);
  EXPECT_EQ(parseJson(last->description).value()["name"], "edge.pdf");
  EXPECT_FALSE(fileExists(dropLastDir() / "failed.data"));
}

TEST_F(DropLast, IncompleteSlotIsPassedOver) {
  saveLastDrop("ok.zpl", "^XA^XZ", std::nullopt);
  saveLastDrop("bad.txt", "hello", Error("x"));
  // The description alone is no complete slot, so the read falls back to the printed pair.
  ASSERT_TRUE(removeFile(dropLastDir() / "failed.data"));
  EXPECT_EQ(lastDrop()->data, "^XA^XZ");
  // A description that is no JSON still gives the slot's kind.
  ASSERT_TRUE(writeFileAtomic(dropLastDir() / "printed.json", "garbage"));
  EXPECT_EQ(lastDrop()->description, "{\"kind\":\"printed\"}");
}

TEST_F(DropLast, UnwritableDataKeepsTheOldPair) {
  saveLastDrop("ok.zpl", "^XA^XZ", std::nullopt);
  // A folder where the temporary file goes: the bytes cannot be written.
  ASSERT_TRUE(makeDirs(dropLastDir() / "printed.data.tmp"));
  // The bytes fail first, so the old description must stay as well: both still belong to ok.zpl.
  saveLastDrop("new.zpl", "^XA^FDnew^XZ", std::nullopt);
  auto last = lastDrop();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->data, "^XA^XZ");
  EXPECT_EQ(parseJson(last->description).value()["name"], "ok.zpl");
}

TEST_F(DropLast, UnwritableDescriptionLeavesNoMismatchedPair) {
  saveLastDrop("ok.zpl", "^XA^XZ", std::nullopt);
  // Here the bytes can be written but their description cannot. With no failed slot to fall back
  // on, nothing is returned.
  ASSERT_TRUE(makeDirs(dropLastDir() / "printed.json.tmp"));
  saveLastDrop("new.zpl", "^XA^FDnew^XZ", std::nullopt);
  // The new bytes with the old description would mislead the report.
  EXPECT_FALSE(lastDrop());
}

}  // namespace
}  // namespace dv
