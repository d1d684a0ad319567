// The window as an OLE drop target. Explorer's drags carry file names
// (CF_HDROP); a mail program's attachments carry no file at all, only a
// descriptor per file and its contents (FILEDESCRIPTORW, FILECONTENTS): those
// are written to a folder of their own under the temporary folder, printed
// like any dropped file and removed after printing.
#include <windows.h>
// after windows.h
#include <ole2.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/utf.h"
#include "core/log.h"
#include "ui/drop_panel.h"
#include "ui/drop_text.h"
#include "ui/window_win.h"

namespace dv {

namespace {

namespace fs = std::filesystem;

// Larger than any label; a mail program offering more is offering something else.
constexpr size_t kMaxAttachment = 100u << 20;

CLIPFORMAT cfDescriptor() {
  static const auto f = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_FILEDESCRIPTORW));
  return f;
}
CLIPFORMAT cfContents() {
  static const auto f = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_FILECONTENTS));
  return f;
}

FORMATETC formatOf(CLIPFORMAT cf, LONG index, DWORD tymed) {
  return FORMATETC{cf, nullptr, DVASPECT_CONTENT, index, tymed};
}

bool offers(IDataObject* data, CLIPFORMAT cf) {
  FORMATETC f = formatOf(cf, -1, TYMED_HGLOBAL);
  return data->QueryGetData(&f) == S_OK;
}

// A file name as the sender gave it, made safe for a folder of ours.
std::wstring safeName(std::wstring name) {
  for (wchar_t& c : name)
    if (c < 32 || wcschr(L"\\/:*?\"<>|", c)) c = L'_';
  while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
  if (name.empty()) name = L"вложение";
  return name.size() > 200 ? name.substr(name.size() - 200) : name;
}

constexpr const char* kTooBig = "вложение больше 100 МБ";

// The size the sender states, when it states one.
std::optional<uint64_t> statedSize(const FILEDESCRIPTORW& d) {
  if (!(d.dwFlags & FD_FILESIZE)) return std::nullopt;
  return (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

// A stream ends with a read that gives 0 bytes; the last block with data may
// come with S_FALSE, and its bytes count like any others.
Result<std::string> readStream(IStream* s, std::optional<uint64_t> size) {
  // Some senders hand over a stream left at its end.
  LARGE_INTEGER zero{};
  (void)s->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::string out;
  std::vector<char> buf(65536);
  for (;;) {
    ULONG want = static_cast<ULONG>(buf.size());
    if (size) want = static_cast<ULONG>(std::min<uint64_t>(want, *size - out.size()));
    if (want == 0) break;
    ULONG got = 0;
    HRESULT r = s->Read(buf.data(), want, &got);
    if (FAILED(r)) return fail(format("вложение не прочитано: %s", systemErrorText(r)));
    if (got == 0) break;
    out.append(buf.data(), std::min<ULONG>(got, want));
    if (out.size() > kMaxAttachment) return fail(kTooBig);
  }
  return out;
}

Result<std::string> contents(IDataObject* data, LONG index, std::optional<uint64_t> size) {
  if (size && *size > kMaxAttachment) return fail(kTooBig);
  FORMATETC f = formatOf(cfContents(), index, TYMED_HGLOBAL | TYMED_ISTREAM);
  STGMEDIUM m{};
  HRESULT r = data->GetData(&f, &m);
  if (r != S_OK) return fail(format("вложение не отдано: %s", systemErrorText(r)));
  Result<std::string> out = fail("вложение отдано в виде, который не читается");
  if (m.tymed == TYMED_HGLOBAL) {
    // GlobalSize may round the block up: the stated size is the file's.
    size_t n = GlobalSize(m.hGlobal);
    if (size) n = static_cast<size_t>(std::min<uint64_t>(n, *size));
    if (n > kMaxAttachment) {
      out = fail(kTooBig);
    } else if (n == 0) {
      out = std::string();
    } else if (const void* p = GlobalLock(m.hGlobal)) {
      out = std::string(static_cast<const char*>(p), n);
      GlobalUnlock(m.hGlobal);
    }
  } else if (m.tymed == TYMED_ISTREAM && m.pstm) {
    out = readStream(m.pstm, size);
  }
  ReleaseStgMedium(&m);
  if (out && size && out->size() != *size)
    return fail(format("вложение пришло не целиком: %d байт из %d",
                       static_cast<long long>(out->size()), static_cast<long long>(*size)));
  return out;
}

Result<DroppedFiles> attachments(IDataObject* data, const fs::path& folder) {
  FORMATETC f = formatOf(cfDescriptor(), -1, TYMED_HGLOBAL);
  STGMEDIUM m{};
  if (data->GetData(&f, &m) != S_OK) return fail("в перетащенном нет файлов");
  std::vector<FILEDESCRIPTORW> files;
  if (auto* group = static_cast<const FILEGROUPDESCRIPTORW*>(GlobalLock(m.hGlobal))) {
    // The count comes from the sender: never read past the block it gave.
    size_t room = (GlobalSize(m.hGlobal) - sizeof(UINT)) / sizeof(FILEDESCRIPTORW);
    files.assign(group->fgd, group->fgd + std::min<size_t>(group->cItems, room));
    GlobalUnlock(m.hGlobal);
  }
  ReleaseStgMedium(&m);
  DroppedFiles out;
  auto undo = [&] {
    for (const std::string& t : out.temporary) (void)removeFile(pathFromUtf8(t));
  };
  if (auto r = makeDirs(folder); !r) return fail(r.error());
  for (size_t i = 0; i < files.size(); ++i) {
    const FILEDESCRIPTORW& d = files[i];
    if ((d.dwFlags & FD_ATTRIBUTES) && (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    auto bytes = contents(data, static_cast<LONG>(i), statedSize(d));
    if (!bytes) {
      undo();
      return fail(bytes.error());
    }
    std::wstring name = safeName(d.cFileName);
    fs::path target = folder / name;
    for (int n = 2; fileExists(target); ++n) target = folder / (std::to_wstring(n) + L"-" + name);
    if (auto r = writeFileAtomic(target, *bytes, 0600); !r) {
      undo();
      return fail(r.error());
    }
    out.paths.push_back(pathToUtf8(target));
    out.temporary.push_back(out.paths.back());
  }
  return out;
}

fs::path attachmentFolder() {
  static std::atomic<int> n{0};
  wchar_t buf[MAX_PATH + 1];
  DWORD len = GetTempPathW(MAX_PATH + 1, buf);
  fs::path base = len > 0 && len <= MAX_PATH ? fs::path(std::wstring(buf, len)) : fs::path(L".");
  return base / widen(format("Dorvanelle-drop-%d-%d", static_cast<long>(GetCurrentProcessId()),
                             static_cast<long>(++n)));
}

class DropTarget final : public IDropTarget {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropTarget)) {
      *out = static_cast<IDropTarget*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    accepts_ = data && (offers(data, CF_HDROP) || offers(data, cfDescriptor()));
    *effect = accepts_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect = accepts_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_NONE;
    if (!data) return S_OK;
    // Reading an attachment makes the sender hand it over now: not for a batch
    // that would be refused anyway.
    if (dropPanel.busy) {
      setDropText(std::string(kDropBusyText), 0);
      return S_OK;
    }
    auto files = droppedFiles(data, attachmentFolder());
    if (!files) {
      logf("перетащенное не прочитано: %v", files.error());
      setDropText("Не получилось взять перетащенное: " + files.error().message() + ".", 0);
      return S_OK;
    }
    *effect = DROPEFFECT_COPY;
    droppedPaths(std::move(files->paths), std::move(files->temporary));
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
  bool accepts_ = false;
};

}  // namespace

Result<DroppedFiles> droppedFiles(IDataObject* data, const fs::path& folder) {
  FORMATETC f = formatOf(CF_HDROP, -1, TYMED_HGLOBAL);
  STGMEDIUM m{};
  if (data->GetData(&f, &m) != S_OK) return attachments(data, folder);
  DroppedFiles out;
  auto drop = static_cast<HDROP>(m.hGlobal);
  UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    UINT len = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring name(static_cast<size_t>(len) + 1, L'\0');
    name.resize(DragQueryFileW(drop, i, name.data(), len + 1));
    if (!name.empty()) out.paths.push_back(narrow(name));
  }
  // The medium is the sender's to free, never DragFinish's.
  ReleaseStgMedium(&m);
  return out;
}

void registerDropTarget(HWND w) {
  auto* target = new DropTarget;
  // Refused (no OLE on this thread): WM_DROPFILES still brings Explorer's drops.
  if (RegisterDragDrop(w, target) != S_OK) logf("окно не принимает вложения из почты");
  target->Release();
}

void revokeDropTarget(HWND w) { RevokeDragDrop(w); }

}  // namespace dv
