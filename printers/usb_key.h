// USB printer keys and vendor ids. A USB printer is named by the key
// VID_xxxx&PID_xxxx#INSTANCE taken from its device-interface path; the path
// itself changes with the socket, the key does not.
#pragma once

#include <cstdint>
#include <functional>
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

// An interface of a composite device (several functions, say a printer and a
// scanner) has "&mi_NN" after the product id:
// \\?\usb#vid_0483&pid_5743&mi_00#7&2a1b3c&0&0000#{28d78fad-…}. Its instance
// part is made up by the system; the serial number belongs to its parent, the
// device, whose instance id (USB\VID_0483&PID_5743\A1B2C3) gives the key.
bool usbCompositePath(std::string_view path);
// The device instance id of the device an interface path belongs to:
// "\\?\" and the trailing "#{class}" cut off, the other '#' made '\'.
std::optional<std::string> usbInstanceIdOfPath(std::string_view path);
// The key of a USB device instance id (USB\VID_0483&PID_5743\A1B2C3).
std::optional<std::string> usbKeyFromInstanceId(std::string_view id);

// The instance id of the parent of a device instance; nullopt when unknown.
using UsbParentOf = std::function<std::optional<std::string>(const std::string& instanceId)>;

// Key to path for a list of interface paths; paths without a key are left out,
// and of two paths with the same key the later one stays. A composite
// interface gets the key of its device when `parentOf` knows the device, else
// the key of its own instance.
std::map<std::string, std::string> usbKeysOf(const std::vector<std::string>& paths,
                                             const UsbParentOf& parentOf = {});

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
