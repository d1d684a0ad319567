/*
 * Turns the compressed library carried by the program into a verified file on disk and a table of
 * bound functions. pdfInit asks pdfiumFile for a path, which either reuses a copy with the right
 * digest or unpacks a new one, writes it under a temporary name, renames it and reads it back. A
 * stamp beside the copy spares later starts the full read. The shared table is filled only after
 * every symbol has been found, so pdfInit has to succeed before pdfiumApi is of use.
 */
#include "render/pdfium_library.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <system_error>

#include "base/dynlib.h"
#include "base/env.h"
#include "base/files.h"
#include "base/format.h"
#include "base/gzip.h"
#include "base/sha256.h"
#include "base/strings.h"
#include "base/utf.h"
#include "core/log.h"
#include "core/paths.h"
#include "render/pdfium_blob.h"

namespace dv {

const Error errNoPdfium("в этой сборке нет pdfium.dll");

namespace fs = std::filesystem;

namespace {

constexpr size_t kUnpackLimit = 64u << 20;

// The digests a build may carry, by architecture; this build looks up its own.
struct archDigest {
  std::string_view arch;
  std::string_view sha256;
};

// A copy that cannot be read counts as a mismatch, so the caller goes on to write a new one.
bool hasDigest(const fs::path& path, std::string_view want) {
  auto got = pdfiumDigestReader()(path);
  return got && *got == want;
}

// A copy whose digest has been read in full is known after that by its
// identity (fileIdentity), kept beside it in "pdfium-….checked" with the
// digest: reading 8 MB at every start would cost more than a label. Any
// rewrite or replacement of the copy changes its identity, and the copy is
// read in full again.
fs::path stampOf(const fs::path& lib) {
  // stem() drops the extension: "pdfium-ab12.dll" is paired with "pdfium-ab12.checked".
  return lib.parent_path() / pathFromUtf8(pathToUtf8(lib.stem()) + ".checked");
}

std::string stampText(std::string_view digest, const std::string& identity) {
  return "sha256 " + std::string(digest) + "\n" + identity + "\n";
}

bool stampedWith(const fs::path& lib, std::string_view want) {
  auto id = fileIdentity(lib);
  if (!id) return false;
  auto text = readFile(stampOf(lib), 4096);
  // The whole text has to match, so a stamp that is cut short, or made for another digest or
  // identity, only leads to the full read.
  return text && *text == stampText(want, *id);
}

void stamp(const fs::path& lib, std::string_view digest) {
  // A stamp that could not be written is no error: the next start reads the library in full again.
  if (auto id = fileIdentity(lib)) (void)writeFileAtomic(stampOf(lib), stampText(digest, *id));
}

// The cheap test comes first. A stamp is written only after the full digest has matched, because
// later starts take it in place of that read.
bool checked(const fs::path& lib, std::string_view want) {
  if (stampedWith(lib, want)) return true;
  if (!hasDigest(lib, want)) return false;
  stamp(lib, want);
  return true;
}

// Other copies ("pdfium-*.dll") beside the one in use, and their stamps;
// failures are ignored.
void removeOtherCopies(const fs::path& keep) {
  std::error_code ec;
  // Names are compared in lower case because Windows ignores case in file names; otherwise the
  // copy in use could pass for another one.
  std::string keepName = asciiLower(pathToUtf8(keep.filename()));
  std::string keepStamp = asciiLower(pathToUtf8(stampOf(keep).filename()));
  for (fs::directory_iterator it(keep.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = asciiLower(pathToUtf8(it->path().filename()));
    if (name == keepName || name == keepStamp || !name.starts_with("pdfium-") ||
        !(name.ends_with(".dll") || name.ends_with(".checked")))
      continue;
    (void)removeFile(it->path());
  }
}

std::mutex& libraryLock() {
  static std::mutex m;
  return m;
}

pdfium::api g_api{};
bool g_ready = false;

}  // namespace

// Handed out by reference so that it can be replaced. Both the check of an existing copy and the
// read-back of a new one go through it.
PdfiumDigestReader& pdfiumDigestReader() {
  static PdfiumDigestReader reader = [](const fs::path& p) { return fileSHA256(p); };
  return reader;
}

Result<std::string> unpackPDFium(std::span<const unsigned char> compressed,
                                 std::string_view expectedSha256) {
  auto data =
      gunzip(std::string_view(reinterpret_cast<const char*>(compressed.data()), compressed.size()),
             kUnpackLimit);
  if (!data) return fail(errorf("вшитая pdfium.dll не распаковалась: %w", data.error()));
  // The digest covers the unpacked bytes, not the gzip stream, so the same value also serves to
  // check the file on disk.
  std::string got = sha256Hex(*data);
  if (got != expectedSha256) return fail(errorf("вшитая pdfium.dll не та: sha256 %s", got));
  return data;
}

std::string_view expectedPdfiumDigest() {
  static const archDigest table[] = {{"amd64", embeddedPdfiumSha256()}};
  for (const archDigest& d : table)
    if (d.arch == "amd64") return d.sha256;
  return {};
}

fs::path pdfiumFolder() {
  if (!getEnv("LOCALAPPDATA").empty()) return installDir();
  return appDir();
}

Result<fs::path> pdfiumFile() { return pdfiumFileFrom(embeddedPdfiumGz(), expectedPdfiumDigest()); }

Result<fs::path> pdfiumFileFrom(std::span<const unsigned char> compressed,
                                std::string_view expectedSha256) {
  if (compressed.empty() || expectedSha256.size() < 16) return fail(errNoPdfium);
  fs::path dir = pdfiumFolder();
  // With 16 digits of the digest in the name, a different library gets a different file and need
  // not replace one that is in use.
  fs::path path =
      dir / pathFromUtf8("pdfium-" + std::string(expectedSha256.substr(0, 16)) + ".dll");
  if (checked(path, expectedSha256)) return path;

  auto bytes = unpackPDFium(compressed, expectedSha256);
  if (!bytes) return fail(bytes.error());
  if (auto r = makeDirs(dir); !r) return fail(r.error());
  // The process id keeps two instances that start together from writing into the same temporary
  // file.
  fs::path tmp = pathFromUtf8(format("%s.%d.tmp", pathToUtf8(path), currentProcessId()));
  {
    auto f = File::open(tmp, File::Mode::Truncate, 0600);
    if (!f) return fail(f.error());
    auto w = f->write(*bytes);
    // Closed even when the write failed, before the file is removed or renamed; the close can also
    // report an error of its own.
    auto c = f->close();
    if (!w || !c) {
      (void)removeFile(tmp);
      return fail(!w ? w.error() : c.error());
    }
  }
  // The final name appears only by this rename, so a write that stops halfway leaves just a
  // temporary file behind.
  if (auto r = renameReplace(tmp, path); !r) {
    (void)removeFile(tmp);
    // Another instance may have just put the same library there (and may have
    // it loaded, which on Windows forbids replacing it).
    if (checked(path, expectedSha256)) return path;
    return fail(r.error());
  }
  // A file that cannot be read back (a scanner holding it, a failing disk)
  // is as bad as one with the wrong bytes: it would not load either.
  auto got = pdfiumDigestReader()(path);
  if (!got || *got != expectedSha256)
    return fail(errorf("pdfium.dll записалась не так: sha256 %s",
                       got ? *got : "не прочитана (" + got.error().message() + ")"));
  stamp(path, expectedSha256);
  logf("PDF: pdfium.dll положена в %s", pathToUtf8(path));
  // Reached only once the new copy has been read back correctly; the returns above that reuse a
  // copy leave the others in place.
  removeOtherCopies(path);
  return path;
}

Result<> pdfInit() {
  // Held through unpacking, loading and binding: a second caller waits here and then finds g_ready
  // set.
  std::lock_guard lock(libraryLock());
  if (g_ready) return ok();
  auto path = pdfiumFile();
  if (!path) return fail(path.error());

  struct entry {
    const char* name;
    // Address of the field in the local table that receives the symbol, seen as a plain pointer.
    void** slot;
  };
  // Symbols are gathered in a local table, so a lookup that fails halfway leaves g_api as it was.
  pdfium::api api{};
  const entry table[] = {
      {"FPDF_InitLibrary", reinterpret_cast<void**>(&api.InitLibrary)},
      {"FPDF_LoadMemDocument", reinterpret_cast<void**>(&api.LoadMemDocument)},
      {"FPDF_GetLastError", reinterpret_cast<void**>(&api.GetLastError)},
      {"FPDF_GetPageCount", reinterpret_cast<void**>(&api.GetPageCount)},
      {"FPDF_GetPageSizeByIndex", reinterpret_cast<void**>(&api.GetPageSizeByIndex)},
      {"FPDF_LoadPage", reinterpret_cast<void**>(&api.LoadPage)},
      {"FPDFBitmap_Create", reinterpret_cast<void**>(&api.BitmapCreate)},
      {"FPDFBitmap_FillRect", reinterpret_cast<void**>(&api.BitmapFillRect)},
      {"FPDF_RenderPageBitmap", reinterpret_cast<void**>(&api.RenderPageBitmap)},
      {"FPDFBitmap_GetBuffer", reinterpret_cast<void**>(&api.BitmapGetBuffer)},
      {"FPDFBitmap_GetStride", reinterpret_cast<void**>(&api.BitmapGetStride)},
      {"FPDFBitmap_Destroy", reinterpret_cast<void**>(&api.BitmapDestroy)},
      {"FPDF_ClosePage", reinterpret_cast<void**>(&api.ClosePage)},
      {"FPDF_CloseDocument", reinterpret_cast<void**>(&api.CloseDocument)},
      {"DVPDF_LaneCount", reinterpret_cast<void**>(&api.LaneCount)},
      {"DVPDF_LoadMemDocument", reinterpret_cast<void**>(&api.LoadMemDocumentOn)},
      {"DVPDF_GetLastError", reinterpret_cast<void**>(&api.GetLastErrorOn)},
      {"DVPDF_RenderPageGray", reinterpret_cast<void**>(&api.RenderPageGray)},
      {"DVPDF_RenderPageGrayIn", reinterpret_cast<void**>(&api.RenderPageGrayIn)},
      {"DVPDF_RenderPagePlaced", reinterpret_cast<void**>(&api.RenderPagePlaced)},
  };
  auto lib = loadLibrary(*path);
  if (!lib) return fail(errorf("в pdfium.dll нет %s: %v", table[0].name, lib.error()));
  for (const entry& e : table) {
    auto f = librarySymbol(*lib, e.name);
    if (!f) {
      // The pointers gathered so far die with the library, and the next call starts over. After
      // success it stays loaded, because g_api points into it.
      freeLibrary(*lib);
      return fail(errorf("в pdfium.dll нет %s: %v", e.name, f.error()));
    }
    *e.slot = *f;
  }
  api.InitLibrary();
  g_api = api;
  g_ready = true;
  return ok();
}

// Takes no lock, and the pointers are null until pdfInit has succeeded.
const pdfium::api& pdfiumApi() { return g_api; }

}  // namespace dv
