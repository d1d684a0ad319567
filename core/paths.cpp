#include "core/paths.h"

#include "base/env.h"
#include "base/utf.h"

namespace dv {

namespace {

// The roaming application-data folder. On Windows an unset AppData means the
// current folder. The Linux build, where AppData is normally unset, falls back
// to the XDG folders instead, so tests and tools never litter the working folder.
std::filesystem::path roamingBase() {
  std::string v = getEnv("AppData");
  if (!v.empty()) return pathFromUtf8(v);
#ifdef _WIN32
  return ".";
#else
  std::string xdg = getEnv("XDG_CONFIG_HOME");
  if (!xdg.empty()) return pathFromUtf8(xdg);
  std::string home = getEnv("HOME");
  if (!home.empty()) return pathFromUtf8(home) / ".config";
  return ".";
#endif
}

std::filesystem::path localBase() {
  std::string v = getEnv("LOCALAPPDATA");
  if (!v.empty()) return pathFromUtf8(v);
#ifdef _WIN32
  return {};
#else
  std::string xdg = getEnv("XDG_DATA_HOME");
  if (!xdg.empty()) return pathFromUtf8(xdg);
  std::string home = getEnv("HOME");
  if (!home.empty()) return pathFromUtf8(home) / ".local" / "share";
  return {};
#endif
}

}  // namespace

std::filesystem::path appDir() { return roamingBase() / "Dorvanelle"; }
std::filesystem::path oldAppDir() { return roamingBase() / "DorvanelleFerrowick"; }

std::filesystem::path installDir() {
  std::filesystem::path base = localBase();
  if (base.empty()) return "Dorvanelle";
  return base / "Dorvanelle";
}

std::filesystem::path configPath() { return appDir() / "config.json"; }

}  // namespace dv
