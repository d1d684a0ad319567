// The JSON forms of a map of printer settings, shared by printer-settings.json
// and the drop panel's own file.
#pragma once

#include "base/json.h"
#include "server/printer_settings.h"

namespace dv {

Json printerSettingsObject(const PrinterSettingsMap& m);
// Entries that are not objects are left out.
PrinterSettingsMap readPrinterSettingsMap(const Json& j);

}  // namespace dv
