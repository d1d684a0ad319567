#include "printers/usb_key.h"

#include <gtest/gtest.h>

namespace dv {
namespace {

TEST(UsbKey, FromInterfacePath) {
  struct Case {
    const char* path;
    std::optional<std::string> key;
  } cases[] = {
      {R"(\\?\usb#vid_0483&pid_5743#a1b2c3#{28d78fad-5a12-11d1-ae5b-0000f803a8c2})",
       "VID_0483&PID_5743#A1B2C3"},
      {R"(\\?\USB#VID_0A5F&PID_00D3#ZBR123#{28D78FAD-5A12-11D1-AE5B-0000F803A8C2})",
       "VID_0A5F&PID_00D3#ZBR123"},
      {R"(\\?\usb#vid_0a5f&pid_00d3#zbr123#{28d78fad-5a12-11d1-ae5b-0000f803a8c2})",
       "VID_0A5F&PID_00D3#ZBR123"},
      // An instance text the system made up holds '&'.
      {R"(\\?\usb#vid_1203&pid_0230#6&2f8a1c3&0&2#{28d78fad-5a12-11d1-ae5b-0000f803a8c2})",
       "VID_1203&PID_0230#6&2F8A1C3&0&2"},
      // An empty instance part still closes with '#'.
      {R"(\\?\usb#vid_1203&pid_0230##{28d78fad})", "VID_1203&PID_0230#"},
      // The pattern is searched anywhere, the first match counts.
      {R"(x-usb#vid_1111&pid_2222#one#usb#vid_3333&pid_4444#two#)", "VID_1111&PID_2222#ONE"},
      // A broken first occurrence does not hide a good one later.
      {R"(usb#vid_12&pid_0230#x#usb#vid_0483&pid_5743#ok#)", "VID_0483&PID_5743#OK"},
      // Another bus, a missing instance terminator, short hex, no pid.
      {R"(\\?\hid#vid_0483&pid_5743#a1b2c3#{4d1e55b2-f16f-11cf-88cb-001111000030})", std::nullopt},
      {R"(\\?\usb#vid_0483&pid_5743#a1b2c3)", std::nullopt},
      {R"(\\?\usb#vid_483&pid_5743#a1#{x})", std::nullopt},
      {R"(\\?\usb#vid_0483#a1#{x})", std::nullopt},
      {R"(\\?\usb#vid_04g3&pid_5743#a1#{x})", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(usbKeyFromPath(c.path), c.key) << c.path;
}

TEST(UsbKey, CompositeInterfaces) {
  const std::string composite =
      R"(\\?\usb#vid_0483&pid_5743&mi_00#7&2a1b3c&0&0000#{28d78fad-5a12-11d1-ae5b-0000f803a8c2})";
  const std::string plain = R"(\\?\usb#vid_0a5f&pid_00d3#zbr123#{28d78fad})";
  struct Case {
    std::string path;
    bool composite;
    std::optional<std::string> instanceId;
  } cases[] = {
      {composite, true, R"(usb\vid_0483&pid_5743&mi_00\7&2a1b3c&0&0000)"},
      {R"(\\?\USB#VID_0483&PID_5743&MI_01#X#{c})", true, R"(USB\VID_0483&PID_5743&MI_01\X)"},
      {plain, false, R"(usb\vid_0a5f&pid_00d3\zbr123)"},
      {R"(\\?\usb#vid_0483&pid_5743&mi_0#x#{c})", false, R"(usb\vid_0483&pid_5743&mi_0\x)"},
      {R"(\\?\usb#vid_0483&pid_5743)", false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(usbCompositePath(c.path), c.composite) << c.path;
    EXPECT_EQ(usbInstanceIdOfPath(c.path), c.instanceId) << c.path;
  }
  // Without its device the interface is still listed, under its own instance.
  EXPECT_EQ(usbKeyFromPath(composite), "VID_0483&PID_5743#7&2A1B3C&0&0000");

  struct IdCase {
    const char* id;
    std::optional<std::string> key;
  } ids[] = {
      {R"(USB\VID_0483&PID_5743\A1B2C3)", "VID_0483&PID_5743#A1B2C3"},
      {R"(usb\vid_0483&pid_5743\5&1f2e&0&3)", "VID_0483&PID_5743#5&1F2E&0&3"},
      {R"(USB\VID_0483&PID_5743&MI_00\7&2A1B3C&0&0000)", std::nullopt},  // an interface again
      {R"(USB\ROOT_HUB30\4&1a2b&0&0)", std::nullopt},
      {R"(HID\VID_0483&PID_5743\A1)", std::nullopt},
  };
  for (const IdCase& c : ids) EXPECT_EQ(usbKeyFromInstanceId(c.id), c.key) << c.id;

  // The composite interface gets its device's key; a plain path keeps its own,
  // and so does a composite one whose device is not known.
  const std::string orphan = R"(\\?\usb#vid_1203&pid_0230&mi_01#8&aa&0&0001#{28d78fad})";
  std::vector<std::string> asked;
  auto keys = usbKeysOf({composite, plain, orphan}, [&](const std::string& id) {
    asked.push_back(id);
    if (id == R"(usb\vid_0483&pid_5743&mi_00\7&2a1b3c&0&0000)")
      return std::optional<std::string>(R"(USB\VID_0483&PID_5743\A1B2C3)");
    return std::optional<std::string>();
  });
  std::map<std::string, std::string> want = {
      {"VID_0483&PID_5743#A1B2C3", composite},
      {"VID_0A5F&PID_00D3#ZBR123", plain},
      {"VID_1203&PID_0230#8&AA&0&0001", orphan},
  };
  EXPECT_EQ(keys, want);
  EXPECT_EQ(asked.size(), 2u);  // only composite paths ask for their device
  EXPECT_EQ(usbPathFor(keys, "vid_0483&pid_5743#a1b2c3"), composite);
}

TEST(UsbKey, LaterPathWinsForTheSameKey) {
  auto keys = usbKeysOf({R"(\\?\usb#vid_0483&pid_5743#a1#{first})", R"(\\?\acpi#not-usb#x#{y})",
                         R"(\\?\USB#VID_0483&PID_5743#A1#{second})",
                         R"(\\?\usb#vid_0416&pid_5011#b2#{z})"});
  std::map<std::string, std::string> want = {
      {"VID_0416&PID_5011#B2", R"(\\?\usb#vid_0416&pid_5011#b2#{z})"},
      {"VID_0483&PID_5743#A1", R"(\\?\USB#VID_0483&PID_5743#A1#{second})"},
  };
  EXPECT_EQ(keys, want);
}

TEST(UsbKey, IdentifierFindsItsPathInAnyCase) {
  auto paths = usbKeysOf({R"(\\?\usb#vid_0483&pid_5743#a1b2c3#{28d78fad})"});
  for (const char* address :
       {"VID_0483&PID_5743#A1B2C3", "vid_0483&pid_5743#a1b2c3", "Vid_0483&Pid_5743#A1b2C3"})
    EXPECT_EQ(usbPathFor(paths, address), R"(\\?\usb#vid_0483&pid_5743#a1b2c3#{28d78fad})")
        << address;
  // Another instance (a second printer of the same model) is another printer.
  EXPECT_EQ(usbPathFor(paths, "VID_0483&PID_5743#A1B2C4"), std::nullopt);
  EXPECT_EQ(usbPathFor({}, "VID_0483&PID_5743#A1B2C3"), std::nullopt);
}

TEST(UsbKey, VendorIdAndMaker) {
  struct Case {
    const char* text;
    std::optional<uint16_t> vendor;
    std::optional<std::string_view> name, maker;
  } cases[] = {
      {"usb:VID_1203&PID_0230#X", 0x1203, "TSC", "TSC"},
      {"usb:vid_0a5f&pid_0100#x1", 0x0A5F, "Zebra", "Zebra"},
      {"VID_0483&PID_5743#A1B2C3", 0x0483, "Xprinter/STM", "Xprinter"},
      {"usb:VID_28e9&PID_0001#Q", 0x28E9, "Gprinter/GD32", "Gprinter"},
      {"usb:VID_1111&PID_2222#Z", 0x1111, std::nullopt, std::nullopt},
      // The first VID_ with four hex digits anywhere in the text.
      {"spool:VID_12 then VID_0FE6", 0x0FE6, "Rongta/ICS", "Rongta"},
      {"tcp:192.168.1.50", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = usbVendorID(c.text);
    EXPECT_EQ(v, c.vendor);
    if (!v) continue;
    EXPECT_EQ(usbVendorName(*v), c.name);
    EXPECT_EQ(usbVendorMaker(*v), c.maker);
  }
}

}  // namespace
}  // namespace dv
