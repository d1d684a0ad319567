/*
 * Holds the file helpers that work the same on each platform: atomic replacement, retried rename,
 * whole-file reading, and the moving and destruction of File. They rest on File's open, read,
 * write, sync and close and on renameReplace, which each platform supplies. Failures come back as
 * Error values, and both retry loops go on only while errFileInUse is in the chain.
 */
#include "base/files.h"

#include <chrono>
#include <thread>

#include "base/format.h"
#include "base/utf.h"

namespace dv {

const Error errTooLarge("файл слишком большой");
const Error errFileInUse("файл занят другой программой");

const Error errDiskFull("на диске нет места");

Error osError(std::string_view op, const fs::path& path, long code) {
  Error system = systemError(code);
  Error out = Error::withCause(format("%s %s: %s", op, pathToUtf8(path), system.message()), system);
  // marked() keeps the text and chain of out, so rootCause still gives the system's own text.
  return diskFullCode(code) ? Error::marked(errDiskFull, out) : out;
}

Error systemError(long code) { return Error(systemErrorText(code)); }

Result<> writeFileAtomic(const fs::path& path, std::string_view data, int perm) {
  if (path.has_parent_path()) {
    if (auto r = makeDirs(path.parent_path()); !r) return r;
  }
  fs::path tmp = path;
  tmp += ".tmp";
  auto f = File::open(tmp, File::Mode::Truncate, perm);
  if (!f) return fail(f.error());
  if (auto r = f->write(data); !r) {
    (void)f->close();
    return r;
  }
  (void)f->sync();
  // A failed close returns before the rename, so path keeps its old contents.
  if (auto r = f->close(); !r) return r;
  // About a second in all: a scanner lets go of a file it opened within that.
  for (int attempt = 1;; ++attempt) {
    auto r = renameReplace(tmp, path);
    if (r || attempt >= 10 || !r.error().is(errFileInUse)) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

Result<> renameWhenFree(const fs::path& from, const fs::path& to, int attempts,
                        const std::function<void()>& pause) {
  for (int attempt = 1;; ++attempt) {
    auto r = renameReplace(from, to);
    // The test comes after the try, so attempts of 1 or less still renames once, without a pause.
    if (r || attempt >= attempts || !r.error().is(errFileInUse)) return r;
    pause();
  }
}

File::File(File&& o) noexcept : handle_(o.handle_), path_(std::move(o.path_)) {
  // Without this the moved-from object's destructor would close the handle now owned here.
  o.handle_ = kInvalid;
}
File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    (void)close();
    handle_ = o.handle_;
    path_ = std::move(o.path_);
    o.handle_ = kInvalid;
  }
  return *this;
}
File::~File() { (void)close(); }

bool fileExists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool isDirectory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

Result<std::string> readFile(const fs::path& path, uint64_t limit) {
  auto f = File::open(path, File::Mode::Read);
  if (!f) return fail(f.error());
  std::string out;
  char buf[65536];
  for (;;) {
    auto n = f->read(buf, sizeof buf);
    if (!n) return fail(n.error());
    if (*n == 0) break;
    // Checked before appending, so out never outgrows limit; a file of exactly limit bytes passes.
    if (out.size() + *n > limit) return fail(errTooLarge);
    out.append(buf, *n);
  }
  return out;
}

}  // namespace dv
