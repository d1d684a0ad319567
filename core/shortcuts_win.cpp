#include <windows.h>
// after windows.h
#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shlobj.h>

#include <random>

#include "base/files.h"
#include "base/format.h"
#include "base/utf.h"
#include "core/shortcuts.h"

namespace dv::install {

namespace {

namespace fs = std::filesystem;

// COM for the calling thread, for as long as one call needs it.
class ComScope {
 public:
  ComScope() {
    HRESULT r = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    owned_ = SUCCEEDED(r);  // S_FALSE too: already there, but counted
  }
  ~ComScope() {
    if (owned_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool owned_ = false;
};

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  void** out() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

Error comError(std::string_view what, HRESULT r) {
  return Error(format("%s: %s", what, systemErrorText(static_cast<long>(r))));
}

Result<std::wstring> linkText(IShellLinkW* link, HRESULT (IShellLinkW::*get)(LPWSTR, int)) {
  std::wstring buf(32768, L'\0');
  HRESULT r = (link->*get)(buf.data(), static_cast<int>(buf.size()));
  if (FAILED(r)) return fail(comError("ярлык не прочитан", r));
  buf.resize(wcslen(buf.c_str()));
  return buf;
}

std::wstring tempName() {
  std::random_device rd;
  return widen(
      format("dorvanelle-%08x%08x.lnk", static_cast<unsigned>(rd()), static_cast<unsigned>(rd())));
}

}  // namespace

std::optional<fs::path> knownFolder(std::string_view which) {
  const KNOWNFOLDERID& id = which == "SendTo" ? FOLDERID_SendTo : FOLDERID_Desktop;
  PWSTR path = nullptr;
  HRESULT r = SHGetKnownFolderPath(id, 0, nullptr, &path);
  std::optional<fs::path> out;
  if (SUCCEEDED(r) && path && *path) out = fs::path(path);
  CoTaskMemFree(path);
  return out;
}

Result<bool> makeShortcut(const fs::path& file, const ShortcutLink& spec) {
  ComScope com;
  ComPtr<IShellLinkW> link;
  HRESULT r =
      CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out());
  if (FAILED(r)) return fail(comError("ярлык не создан", r));
  link->SetPath(spec.target.wstring().c_str());
  link->SetWorkingDirectory(spec.workDir.wstring().c_str());
  link->SetIconLocation(spec.iconFile.wstring().c_str(), spec.iconIndex);
  link->SetShowCmd(spec.showCmd);
  link->SetDescription(widen(spec.description).c_str());
  ComPtr<IPersistFile> store;
  r = link->QueryInterface(IID_IPersistFile, store.out());
  if (FAILED(r)) return fail(comError("ярлык не сохранён", r));
  if (fileExists(file)) return false;
  // Written whole under a name of its own first: a half-written shortcut or
  // one the user made meanwhile never ends up under the real name. The
  // temporary file is made out of the user's sight, in the temporary folder
  // (a file on the Desktop shows there at once); a Desktop on another drive
  // gets it beside the shortcut, hidden.
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  for (bool beside : {false, true}) {
    if (!beside && (ec || temp.empty())) continue;
    fs::path tmp = (beside ? file.parent_path() : temp) / tempName();
    r = store->Save(tmp.wstring().c_str(), TRUE);
    if (FAILED(r)) {
      (void)removeFile(tmp);
      if (!beside) continue;
      return fail(comError("ярлык не сохранён", r));
    }
    // Saving over a hidden file is refused: hidden as soon as it is written.
    if (beside) SetFileAttributesW(tmp.wstring().c_str(), FILE_ATTRIBUTE_HIDDEN);
    if (!MoveFileExW(tmp.wstring().c_str(), file.wstring().c_str(), MOVEFILE_WRITE_THROUGH)) {
      DWORD e = GetLastError();
      (void)removeFile(tmp);
      if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) return false;
      if (!beside && e == ERROR_NOT_SAME_DEVICE) continue;
      return fail(osError("rename", file, static_cast<long>(e)));
    }
    if (beside) SetFileAttributesW(file.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    break;
  }
  return true;
}

Result<ShortcutLink> readShortcut(const fs::path& file) {
  ComScope com;
  ComPtr<IShellLinkW> link;
  HRESULT r =
      CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out());
  if (FAILED(r)) return fail(comError("ярлык не прочитан", r));
  ComPtr<IPersistFile> store;
  r = link->QueryInterface(IID_IPersistFile, store.out());
  if (SUCCEEDED(r)) r = store->Load(file.wstring().c_str(), STGM_READ);
  if (FAILED(r)) return fail(comError("ярлык не прочитан", r));
  ShortcutLink out;
  // The item list holds the target in UTF-16; the path of GetPath may come from
  // the link's code-page copy of it (Wine reads "C:\Users\????" there).
  std::wstring target(32768, L'\0');
  PIDLIST_ABSOLUTE items = nullptr;
  bool fromItems = SUCCEEDED(link->GetIDList(&items)) && items &&
                   SHGetPathFromIDListEx(items, target.data(), static_cast<DWORD>(target.size()),
                                         GPFIDL_DEFAULT);
  CoTaskMemFree(items);
  if (!fromItems) {
    r = link->GetPath(target.data(), static_cast<int>(target.size()), nullptr, SLGP_RAWPATH);
    if (FAILED(r)) return fail(comError("ярлык не прочитан", r));
  }
  target.resize(wcslen(target.c_str()));
  out.target = target;
  auto dir = linkText(link.get(), &IShellLinkW::GetWorkingDirectory);
  if (!dir) return fail(dir.error());
  out.workDir = *dir;
  auto about = linkText(link.get(), &IShellLinkW::GetDescription);
  if (!about) return fail(about.error());
  out.description = narrow(*about);
  std::wstring icon(32768, L'\0');
  int index = 0;
  if (SUCCEEDED(link->GetIconLocation(icon.data(), static_cast<int>(icon.size()), &index))) {
    icon.resize(wcslen(icon.c_str()));
    out.iconFile = icon;
    out.iconIndex = index;
  }
  int show = 0;
  if (SUCCEEDED(link->GetShowCmd(&show))) out.showCmd = show;
  return out;
}

}  // namespace dv::install
