#include "core/shortcuts.h"

namespace dv::install {

std::optional<std::filesystem::path> knownFolder(std::string_view) { return std::nullopt; }

Result<bool> makeShortcut(const std::filesystem::path&, const ShortcutLink&) {
  return fail("ярлыков в этой системе нет");
}

Result<ShortcutLink> readShortcut(const std::filesystem::path&) {
  return fail("ярлыков в этой системе нет");
}

}  // namespace dv::install
