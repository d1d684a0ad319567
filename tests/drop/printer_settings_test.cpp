#include "drop/printer_settings.h"

#include "drop_home.h"

namespace dv {
namespace {

const PrinterSettingsMap kServer = {
    {"usb:VID_0483&PID_5743#A1B2C3", {58, 40, 2, 203, false, "tspl", 2}},
    {"tcp:10.0.0.5", {100, 150, 3.5, 300, true, "", 1735689600.25}},
};

const dropConf kConf = {
    "spool:ZDesigner GK420d",
    {{"spool:ZDesigner GK420d", {58, 30, 2, 300, true, "zpl", 0}},
     {"com:COM3", {43.5, 25, 2, 203, false, "", 0}}},
};

using PrinterSettingsFiles = DropHome;

TEST_F(PrinterSettingsFiles, TextsAreByteExact) {
  EXPECT_EQ(printerSettingsJson(kServer), fixture("printer-settings.json"));
  EXPECT_EQ(dropConfJson(kConf), fixture("drop.json"));
  EXPECT_EQ(printerSettingsJson({}), "{}");
  EXPECT_EQ(dropConfJson({}), "{}");
  EXPECT_EQ(dropConfJson({"tcp:10.0.0.5", {}}), "{\n \"printer\": \"tcp:10.0.0.5\"\n}");
}

TEST_F(PrinterSettingsFiles, ReadBackWhatWasWritten) {
  EXPECT_EQ(parsePrinterSettings(fixture("printer-settings.json")), kServer);
  EXPECT_EQ(parseDropConf(fixture("drop.json")), kConf);
  // Keys in any letter case, unknown keys and non-object entries are tolerated.
  auto m =
      parsePrinterSettings(R"({"a":{"W":58,"H":40,"DPI":300,"Protocol":"ZPL","extra":1},"b":7})");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m["a"], (PrinterSettings{58, 40, 0, 300, false, "ZPL", 0}));
  EXPECT_TRUE(parsePrinterSettings("not json").empty());
  EXPECT_TRUE(parsePrinterSettings("[1,2]").empty());
  EXPECT_EQ(parseDropConf("{\"printer\": 5}"), dropConf{});
}

TEST_F(PrinterSettingsFiles, MissingOrBrokenFilesReadAsEmpty) {
  EXPECT_TRUE(loadPrinterSettings().empty());
  EXPECT_EQ(loadDropConf(), dropConf{});
  ASSERT_TRUE(writeFileAtomic(printerSettingsPath(), "{\"a\": {\"w\": 5"));
  ASSERT_TRUE(writeFileAtomic(dropChoicePath(), "{{"));
  EXPECT_TRUE(loadPrinterSettings().empty());
  EXPECT_EQ(loadDropConf(), dropConf{});
}

TEST_F(PrinterSettingsFiles, PathsAreInTheDataFolder) {
  EXPECT_EQ(printerSettingsPath(), dataDir() / "printer-settings.json");
  EXPECT_EQ(dropChoicePath(), dataDir() / "drop.json");
  EXPECT_EQ(dropLastDir(), dataDir() / "drop-last");
}

TEST_F(PrinterSettingsFiles, SaveWritesOnlyWhatChanged) {
  ASSERT_TRUE(savePrinterSettings(kServer));
  EXPECT_EQ(readFile(printerSettingsPath()).value(), fixture("printer-settings.json"));
  EXPECT_EQ(loadPrinterSettings(), kServer);

  // The same map again: the disk is not touched, so a file removed by hand
  // stays removed until the settings change.
  ASSERT_TRUE(removeFile(printerSettingsPath()));
  ASSERT_TRUE(savePrinterSettings(kServer));
  EXPECT_FALSE(fileExists(printerSettingsPath()));

  PrinterSettingsMap changed = kServer;
  changed["tcp:10.0.0.5"].Updated = 9;
  ASSERT_TRUE(savePrinterSettings(changed));
  EXPECT_EQ(loadPrinterSettings(), changed);
  // An empty map is stored as an empty object.
  ASSERT_TRUE(savePrinterSettings({}));
  EXPECT_EQ(readFile(printerSettingsPath()).value(), "{}");
}

TEST_F(PrinterSettingsFiles, EqualFileOnDiskIsNotRewritten) {
  // A file that already holds the text (written by an earlier run) is kept as
  // it is. A folder in the place of the temporary file makes any write fail,
  // so success means nothing was written.
  ASSERT_TRUE(writeFileAtomic(printerSettingsPath(), printerSettingsJson(kServer)));
  std::filesystem::path tmp = printerSettingsPath();
  tmp += ".tmp";
  ASSERT_TRUE(makeDirs(tmp));
  EXPECT_TRUE(savePrinterSettings(kServer));
  PrinterSettingsMap changed = kServer;
  changed.erase("tcp:10.0.0.5");
  EXPECT_FALSE(savePrinterSettings(changed));
  EXPECT_EQ(readFile(printerSettingsPath()).value(), fixture("printer-settings.json"));
}

TEST_F(PrinterSettingsFiles, FailedWriteIsRetriedNextTime) {
  // A folder where the file should be: the write fails and nothing is remembered.
  PrinterSettingsMap other = {{"tcp:1.2.3.4", {58, 40, 2, 203, false, "zpl", 5}}};
  ASSERT_TRUE(makeDirs(printerSettingsPath()));
  EXPECT_FALSE(savePrinterSettings(other));
  std::filesystem::remove(printerSettingsPath());
  ASSERT_TRUE(savePrinterSettings(other));
  EXPECT_EQ(loadPrinterSettings(), other);
}

TEST_F(PrinterSettingsFiles, LocalSettingsAndChoiceKeepEachOther) {
  ASSERT_TRUE(saveLocal("com:COM3", {43.5, 25, 2, 203, false, "", 77}));
  ASSERT_TRUE(saveDropChoice("spool:ZDesigner GK420d"));
  ASSERT_TRUE(saveLocal("spool:ZDesigner GK420d", {58, 30, 2, 300, true, "zpl", 0}));
  EXPECT_EQ(loadDropConf(), kConf);  // the stored entry has updated 0 whatever was given
  EXPECT_EQ(readFile(dropChoicePath()).value(), fixture("drop.json"));
  ASSERT_TRUE(saveDropChoice(""));
  dropConf c = loadDropConf();
  EXPECT_EQ(c.Printer, "");
  EXPECT_EQ(c.Local, kConf.Local);
}

}  // namespace
}  // namespace dv
