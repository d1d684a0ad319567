// The Linux build keeps its autostart values as XDG autostart entries
// (~/.config/autostart/NAME.desktop); there is no legacy agent to end.
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/utf.h"
#include "core/install_system.h"
#include "core/paths.h"

namespace dv::install {

namespace {

std::filesystem::path entryPath(const std::string& name) {
  return appDir().parent_path() / "autostart" / (name + ".desktop");
}

}  // namespace

Result<bool> runValueExists(const std::string& name) { return fileExists(entryPath(name)); }

Result<> setRunValue(const std::string& name, const std::string& data) {
  std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + data + "\n";
  return writeFileAtomic(entryPath(name), text, 0600);
}

Result<std::optional<std::string>> readRunValue(const std::string& name) {
  auto text = readFile(entryPath(name), 1 << 16);
  if (!text) return std::optional<std::string>();
  size_t at = text->find("\nExec=");
  if (at == std::string::npos) return std::optional<std::string>();
  at += 6;
  return std::optional<std::string>(text->substr(at, text->find('\n', at) - at));
}

Result<bool> deleteRunValue(const std::string& name) {
  std::filesystem::path p = entryPath(name);
  if (::unlink(p.c_str()) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return fail(osError("unlink", p, errno));
}

Result<std::filesystem::path> ownProgram() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(osError("readlink", "/proc/self/exe", ec.value()));
  return p;
}

bool samePath(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

Result<> renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return fail(osError("link", to, errno));
  (void)::unlink(from.c_str());
  return ok();
}

void killLegacy() {}

}  // namespace dv::install
