// What a drop's data object yields: Explorer's file names as they are, a mail
// program's attachments (file descriptors and contents) written as files
// under tidied names. The data objects here are made the way senders make them.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <map>

#include "base/files.h"
#include "base/utf.h"
#include "self_process.h"
#include "ui/window_win.h"

namespace dv {
namespace {

namespace fs = std::filesystem;

HGLOBAL block(const void* data, size_t size) {
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, size);
  memcpy(GlobalLock(g), data, size);
  GlobalUnlock(g);
  return g;
}

// Offers HGLOBAL blocks by format and index; each GetData hands out a copy.
class DataObject final : public IDataObject {
 public:
  void put(CLIPFORMAT cf, LONG index, std::string bytes) {
    blocks_[{cf, index}] = std::move(bytes);
  }
  // Contents handed out as a stream over a real file, as mail programs do.
  void putStream(CLIPFORMAT cf, LONG index, fs::path file) { streams_[{cf, index}] = file; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDataObject)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* f, STGMEDIUM* m) override {
    if (auto s = streams_.find({f->cfFormat, f->lindex}); s != streams_.end()) {
      if (!(f->tymed & TYMED_ISTREAM)) return DV_E_FORMATETC;
      IStream* stream = nullptr;
      HRESULT r = SHCreateStreamOnFileEx(s->second.c_str(), STGM_READ | STGM_SHARE_DENY_NONE,
                                         FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, &stream);
      if (r != S_OK) return r;
      m->tymed = TYMED_ISTREAM;
      m->pstm = stream;
      m->pUnkForRelease = nullptr;
      return S_OK;
    }
    auto it = blocks_.find({f->cfFormat, f->lindex});
    if (it == blocks_.end()) it = blocks_.find({f->cfFormat, -1});
    if (it == blocks_.end() || !(f->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    m->tymed = TYMED_HGLOBAL;
    m->hGlobal = block(it->second.data(), it->second.size());
    m->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* f) override {
    return blocks_.count({f->cfFormat, -1}) || blocks_.count({f->cfFormat, 0}) ||
                   streams_.count({f->cfFormat, 0})
               ? S_OK
               : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

 private:
  std::map<std::pair<CLIPFORMAT, LONG>, std::string> blocks_;
  std::map<std::pair<CLIPFORMAT, LONG>, fs::path> streams_;
};

CLIPFORMAT format(const wchar_t* name) {
  return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(name));
}

// The descriptors of a mail program's offer; a size of -1 states none.
void describe(DataObject& d, const std::vector<std::pair<std::wstring, long long>>& files) {
  std::string group(sizeof(UINT) + files.size() * sizeof(FILEDESCRIPTORW), '\0');
  auto* g = reinterpret_cast<FILEGROUPDESCRIPTORW*>(group.data());
  g->cItems = static_cast<UINT>(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    FILEDESCRIPTORW& fd = g->fgd[i];
    if (files[i].second >= 0) {
      fd.dwFlags = FD_FILESIZE;
      fd.nFileSizeLow = static_cast<DWORD>(files[i].second);
      fd.nFileSizeHigh = static_cast<DWORD>(files[i].second >> 32);
    }
    wcsncpy(fd.cFileName, files[i].first.c_str(), MAX_PATH - 1);
  }
  d.put(format(CFSTR_FILEDESCRIPTORW), -1, group);
}

// A mail program's offer: one descriptor per attachment, contents by index.
void attach(DataObject& d, const std::vector<std::pair<std::wstring, std::string>>& files) {
  std::vector<std::pair<std::wstring, long long>> sizes;
  for (size_t i = 0; i < files.size(); ++i) {
    sizes.emplace_back(files[i].first, static_cast<long long>(files[i].second.size()));
    d.put(format(CFSTR_FILECONTENTS), static_cast<LONG>(i), files[i].second);
  }
  describe(d, sizes);
}

std::string pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

std::vector<std::string> names(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& p : paths) out.push_back(pathToUtf8(pathFromUtf8(p).filename()));
  return out;
}

TEST(DroppedFiles, MailAttachmentsAreWrittenUnderTidiedNames) {
  fs::path folder = pathFromUtf8(testing::tempDir("drop-mail")) / "вложения";
  DataObject d;
  attach(d, {{L"Счёт №5.pdf", "%PDF-1.4 one"},
             {L"a/b:c?.prn", "SIZE 58 mm,40 mm\r\n"},
             {L"Счёт №5.pdf", "%PDF-1.4 two"},
             {L" . ", "x"}});
  auto got = droppedFiles(&d, folder);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(names(got->paths),
            (std::vector<std::string>{"Счёт №5.pdf", "a_b_c_.prn", "2-Счёт №5.pdf", "вложение"}));
  EXPECT_EQ(got->temporary, got->paths);
  EXPECT_EQ(readFile(pathFromUtf8(got->paths[0])).value_or(""), "%PDF-1.4 one");
  EXPECT_EQ(readFile(pathFromUtf8(got->paths[1])).value_or(""), "SIZE 58 mm,40 mm\r\n");
  EXPECT_EQ(readFile(pathFromUtf8(got->paths[2])).value_or(""), "%PDF-1.4 two");
  for (const std::string& p : got->paths) EXPECT_EQ(pathFromUtf8(p).parent_path(), folder);
}

TEST(DroppedFiles, AnAttachmentWithoutContentsLeavesNothingBehind) {
  fs::path folder = pathFromUtf8(testing::tempDir("drop-missing")) / "вложения";
  DataObject d;
  attach(d, {{L"a.prn", "A"}, {L"b.prn", "B"}});
  DataObject partial;
  std::string group;
  {
    // The descriptors of both, the contents of the first only.
    FORMATETC f{format(CFSTR_FILEDESCRIPTORW), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    ASSERT_EQ(d.GetData(&f, &m), S_OK);
    group.assign(static_cast<const char*>(GlobalLock(m.hGlobal)), GlobalSize(m.hGlobal));
    GlobalUnlock(m.hGlobal);
    ReleaseStgMedium(&m);
  }
  partial.put(format(CFSTR_FILEDESCRIPTORW), -1, group);
  partial.put(format(CFSTR_FILECONTENTS), 0, "A");
  EXPECT_FALSE(droppedFiles(&partial, folder));
  EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
}

// Streams end with a short block that Read answers with S_FALSE, and a file
// below one read's size is that block alone: every byte of it is kept.
TEST(DroppedFiles, StreamedAttachmentsArriveWhole) {
  fs::path dir = pathFromUtf8(testing::tempDir("drop-stream"));
  for (size_t size : {size_t{0}, size_t{100}, size_t{65535}, size_t{65536}, size_t{100000}}) {
    for (bool stated : {true, false}) {
      SCOPED_TRACE(::testing::Message() << size << (stated ? " stated" : " unstated"));
      std::string bytes = pattern(size);
      fs::path source = dir / ("source-" + std::to_string(size));
      ASSERT_TRUE(writeFileAtomic(source, bytes, 0600));
      DataObject d;
      describe(d, {{L"этикетка.prn", stated ? static_cast<long long>(size) : -1}});
      d.putStream(format(CFSTR_FILECONTENTS), 0, source);
      fs::path folder = dir / (std::to_string(size) + (stated ? "-s" : "-u"));
      auto got = droppedFiles(&d, folder);
      ASSERT_TRUE(got) << got.error().message();
      ASSERT_EQ(got->paths.size(), 1u);
      auto kept = readFile(pathFromUtf8(got->paths[0]));
      ASSERT_TRUE(kept);
      EXPECT_EQ(kept->size(), size);
      EXPECT_TRUE(*kept == bytes);
    }
  }
}

// The stated size is the file's: more in a block is padding, less is a cut
// attachment, which is refused rather than printed in part.
TEST(DroppedFiles, TheStatedSizeBoundsWhatIsKept) {
  fs::path dir = pathFromUtf8(testing::tempDir("drop-size"));
  DataObject padded;
  describe(padded, {{L"a.prn", 5}});
  padded.put(format(CFSTR_FILECONTENTS), 0, std::string("PRINT") + std::string(27, '\0'));
  auto got = droppedFiles(&padded, dir / "padded");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(readFile(pathFromUtf8(got->paths[0])).value_or(""), "PRINT");

  fs::path source = dir / "short";
  ASSERT_TRUE(writeFileAtomic(source, pattern(1000), 0600));
  DataObject cut;
  describe(cut, {{L"b.prn", 4000}});
  cut.putStream(format(CFSTR_FILECONTENTS), 0, source);
  auto refused = droppedFiles(&cut, dir / "cut");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("не целиком"), std::string::npos);

  DataObject huge;
  describe(huge, {{L"c.prn", 200ll << 20}});
  huge.put(format(CFSTR_FILECONTENTS), 0, "x");
  EXPECT_FALSE(droppedFiles(&huge, dir / "huge"));
}

TEST(DroppedFiles, ExplorerNamesPassAsTheyAre) {
  std::wstring list = L"C:\\Печать\\a.pdf";
  list += L'\0';
  list += L"C:\\b.png";
  list += L'\0';
  list += L'\0';
  std::string bytes(sizeof(DROPFILES), '\0');
  auto* head = reinterpret_cast<DROPFILES*>(bytes.data());
  head->pFiles = sizeof(DROPFILES);
  head->fWide = TRUE;
  bytes.append(reinterpret_cast<const char*>(list.data()), list.size() * sizeof(wchar_t));
  DataObject d;
  d.put(CF_HDROP, -1, bytes);
  auto got = droppedFiles(&d, "unused");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->paths, (std::vector<std::string>{"C:\\Печать\\a.pdf", "C:\\b.png"}));
  EXPECT_TRUE(got->temporary.empty());
}

TEST(DroppedFiles, NeitherKindIsRefused) {
  DataObject d;
  d.put(CF_UNICODETEXT, -1, std::string("t\0\0\0", 4));
  EXPECT_FALSE(droppedFiles(&d, "unused"));
}

}  // namespace
}  // namespace dv
