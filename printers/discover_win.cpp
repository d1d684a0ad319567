// The printers attached to this computer: USB printer interfaces, print queues
// and serial ports. Each source is asked afresh; one that fails adds nothing.
#include <windows.h>
// After windows.h, which they build on.
#include <cfgmgr32.h>
#include <winspool.h>

#include <memory>
#include <optional>

#include "base/utf.h"
#include "base/win_handle.h"
#include "printers/printers.h"
#include "printers/usb_key.h"

namespace dv {
namespace {

// GUID_DEVINTERFACE_USBPRINT
GUID usbPrintClass = {0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};

std::vector<std::string> multiString(const wchar_t* p) {
  std::vector<std::string> out;
  while (*p) {
    std::wstring_view s(p);
    out.push_back(narrow(s));
    p += s.size() + 1;
  }
  return out;
}

std::vector<std::string> usbInterfacePaths() {
  // The list can grow between the size query and the read; then ask again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    ULONG len = 0;
    if (CM_Get_Device_Interface_List_SizeW(&len, &usbPrintClass, nullptr,
                                           CM_GET_DEVICE_INTERFACE_LIST_PRESENT) != CR_SUCCESS ||
        len == 0)
      return {};
    std::vector<wchar_t> buf(len + 1, L'\0');
    CONFIGRET r = CM_Get_Device_Interface_ListW(&usbPrintClass, nullptr, buf.data(), len,
                                                CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
    if (r == CR_SUCCESS) return multiString(buf.data());
    if (r != CR_BUFFER_SMALL) return {};
  }
  return {};
}

using RegKey = OwnedHandle<HKEY, RegCloseKey>;

// The instance id of the parent of a device instance (a composite device's
// interface has the device itself as its parent).
std::optional<std::string> parentInstanceId(const std::string& instanceId) {
  std::wstring id = widen(instanceId);
  DEVINST inst = 0, parent = 0;
  if (CM_Locate_DevNodeW(&inst, id.data(), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS ||
      CM_Get_Parent(&parent, inst, 0) != CR_SUCCESS)
    return std::nullopt;
  ULONG len = 0;
  if (CM_Get_Device_ID_Size(&len, parent, 0) != CR_SUCCESS) return std::nullopt;
  std::vector<wchar_t> buf(len + 1, L'\0');
  if (CM_Get_Device_IDW(parent, buf.data(), len + 1, 0) != CR_SUCCESS) return std::nullopt;
  return narrow(buf.data());
}

std::vector<std::string> serialPorts() {
  RegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                    key.out()) != ERROR_SUCCESS)
    return {};
  DWORD maxName = 0, maxData = 0;
  if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       &maxName, &maxData, nullptr, nullptr) != ERROR_SUCCESS)
    return {};
  std::vector<std::string> ports;
  std::vector<wchar_t> name(maxName + 2);
  std::vector<BYTE> data(maxData + sizeof(wchar_t) * 2);
  for (DWORD i = 0;; ++i) {
    DWORD nameLen = static_cast<DWORD>(name.size());
    DWORD dataLen = static_cast<DWORD>(data.size() - sizeof(wchar_t));
    DWORD type = 0;
    LONG r =
        RegEnumValueW(key.get(), i, name.data(), &nameLen, nullptr, &type, data.data(), &dataLen);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r == ERROR_MORE_DATA && data.size() < (1u << 20)) {
      // A value changed since the size query: grow and read the same index again.
      name.resize(name.size() * 2 + 256);
      data.resize(data.size() * 2 + 256);
      --i;
      continue;
    }
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
    std::wstring_view text(reinterpret_cast<const wchar_t*>(data.data()),
                           dataLen / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
    // An empty value is listed too, as "com:".
    ports.push_back(narrow(text));
  }
  return ports;
}

}  // namespace

std::map<std::string, std::string> usbPaths() {
  return usbKeysOf(usbInterfacePaths(), parentInstanceId);
}

std::vector<std::string> spoolPrinters() {
  const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  DWORD needed = 0, count = 0;
  EnumPrintersW(flags, nullptr, 4, nullptr, 0, &needed, &count);
  // A queue added between the two calls makes the buffer too small: ask again.
  for (int attempt = 0; attempt < 3 && needed > 0; ++attempt) {
    auto buf = std::make_unique<std::max_align_t[]>(needed / sizeof(std::max_align_t) + 1);
    DWORD size = needed;
    if (!EnumPrintersW(flags, nullptr, 4, reinterpret_cast<BYTE*>(buf.get()), size, &needed,
                       &count)) {
      if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > size) continue;
      return {};
    }
    std::vector<std::string> names;
    auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(buf.get());
    for (DWORD i = 0; i < count; ++i)
      if (info[i].pPrinterName) names.push_back(narrow(info[i].pPrinterName));
    return names;
  }
  return {};
}

std::vector<PrinterInfo> discoverLocal() {
  std::vector<PrinterInfo> list;
  for (const auto& [key, path] : usbPaths()) list.push_back({"usb:" + key, "usb", key});
  for (const std::string& name : spoolPrinters()) list.push_back({"spool:" + name, "spool", name});
  for (const std::string& port : serialPorts()) list.push_back({"com:" + port, "com", port});
  return list;
}

}  // namespace dv
