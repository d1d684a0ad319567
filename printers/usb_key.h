// USB printer keys and vendor ids. A USB printer is named by the key
// VID_xxxx&PID_xxxx#INSTANCE taken from its device-interface path; the path
// itself changes with the socket, the key does not.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv {

// The key in a device-interface path such as
// \\?\usb#vid_0483&pid_5743#a1b2c3#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}:
// "usb#vid_XXXX&pid_XXXX#INSTANCE#" found anywhere, letter case ignored, the
// key upper-cased. nullopt for a path of another bus or shape.
std::optional<std::string> usbKeyFromPath(std::string_view path);

// Key to path for a list of interface paths; paths without a key are left out,
// and of two paths with the same key the later one stays.
std::map<std::string, std::string> usbKeysOf(const std::vector<std::string>& paths);

// The path of the printer an identifier's address names: the key is compared
// upper-cased, so usb:vid_0483&pid_5743#a1 finds VID_0483&PID_5743#A1.
std::optional<std::string> usbPathFor(const std::map<std::string, std::string>& paths,
                                      std::string_view address);

// The vendor id of the first "VID_" + four hex digits (any case) in a key or
// identifier.
std::optional<uint16_t> usbVendorID(std::string_view text);

// Label-printer makers and chip suppliers by vendor id: "Xprinter/STM" is the
// maker, a "/", then the chip supplier.
const std::map<uint16_t, std::string_view>& usbVendors();
// The table's text for a vendor ("Xprinter/STM"); nullopt when not in the table.
std::optional<std::string_view> usbVendorName(uint16_t vendor);
// The maker alone, the text before the first "/" ("Xprinter").
std::optional<std::string_view> usbVendorMaker(uint16_t vendor);

}  // namespace dv
