// appearance.json: where the agent is visible (tray, taskbar or both).
#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "core/paths.h"
#include "ui/window.h"

namespace dv {

namespace {
// Both arrays are indexed by the show mode and must keep the same order. kValues holds the strings
// saved in appearance.json, so renaming one would make loadShow fall back to kShowBoth for files
// already written.
constexpr std::string_view kValues[kShowModes] = {"both", "menubar", "dock"};
constexpr std::string_view kLabels[kShowModes] = {"В трее и на панели задач", "Только в трее",
                                                  "Только на панели задач"};
}  // namespace

std::string_view showModeValue(int mode) {
  return mode >= 0 && mode < kShowModes ? kValues[mode] : std::string_view();
}
std::string_view showModeLabel(int mode) {
  return mode >= 0 && mode < kShowModes ? kLabels[mode] : std::string_view();
}

std::filesystem::path appearancePath() { return appDir() / "appearance.json"; }

// A missing file, broken JSON and an unknown icon all give kShowBoth, so the caller gets a usable
// mode and no error.
int loadShow() {
  auto text = readFile(appearancePath());
  if (!text) return kShowBoth;
  auto json = parseJson(*text);
  if (!json) return kShowBoth;
  std::string icon;
  readString(*json, "icon", icon);
  for (int i = 0; i < kShowModes; ++i)
    if (icon == kValues[i]) return i;
  return kShowBoth;
}

// The range check must come before kValues is indexed, and the folder must exist before the file
// is written into it.
Result<> saveShow(int mode) {
  if (mode < 0 || mode >= kShowModes) return fail(format("нет такого выбора: %d", mode));
  Json j = Json::object();
  j["icon"] = std::string(kValues[mode]);
  if (auto r = makeDirs(appDir()); !r) return r;
  return writeFileAtomic(appearancePath(), dumpJson(j), 0600);
}

}  // namespace dv
