/*
 * Implements the file layer on POSIX calls. Failures come back as osError values carrying the
 * operation, the path and the errno code. File keeps the descriptor in handle_: open fills it,
 * read and write use it and retry when a signal interrupts them, and close resets it, so closing
 * twice is harmless.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/files.h"

namespace dv {

// A used-up quota counts as a full disk, since in both cases no more data fits.
bool diskFullCode(long code) { return code == ENOSPC || code == EDQUOT; }

std::string systemErrorText(long code) { return std::strerror(static_cast<int>(code)); }

Error lastSystemError() { return systemError(errno); }

Result<PathFacts> examinePath(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail(osError("stat", path, errno));
  PathFacts f;
  f.folder = S_ISDIR(st.st_mode);
  f.size = static_cast<uint64_t>(st.st_size);
  return f;
}

Result<std::string> fileIdentity(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail(osError("stat", path, errno));
  // Anything but a regular file is refused, a pipe or a device also with the text of EISDIR.
  if (!S_ISREG(st.st_mode)) return fail(osError("stat", path, EISDIR));
  // The change time is included because a program can set the modification time back, but not this
  // one. Nanoseconds are not zero-padded (5 ns past second 100 gives "100.5"), so the string is
  // for comparing, not for parsing.
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + " " +
         std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
         std::to_string(st.st_ctim.tv_nsec);
}

Result<> makeDirs(const fs::path& dir, int perm) {
  if (dir.empty()) return ok();
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return ok();
  // Parents come first: for a/b/c with only a present, the recursion stops at a, then a/b and
  // a/b/c are made. The root is its own parent, so the second test ends the recursion there.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto r = makeDirs(dir.parent_path(), perm); !r) return r;
  }
  // EEXIST is fine only when someone made the folder meanwhile, not for a file there.
  if (::mkdir(dir.c_str(), static_cast<mode_t>(perm)) != 0 &&
      (errno != EEXIST || !fs::is_directory(dir, ec)))
    return fail(osError("mkdir", dir, errno == EEXIST ? ENOTDIR : errno));
  return ok();
}

Result<> renameReplace(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(osError("rename", from, errno));
  return ok();
}

Result<> removeFile(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return fail(osError("remove", path, errno));
  return ok();
}

Result<File> File::open(const fs::path& path, Mode mode, int perm) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read:
      flags |= O_RDONLY;
      break;
    case Mode::Append:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
    case Mode::Truncate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
  }
  // perm matters only when the call creates the file, and the process umask still applies to it.
  int fd = ::open(path.c_str(), flags, perm);
  if (fd < 0) return fail(osError("open", path, errno));
  return File(fd, path);
}

Result<> File::write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(static_cast<int>(handle_), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(osError("write", path_, errno));
    }
    // write may take only part of the data; the rest goes out in the next round.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

Result<size_t> File::read(char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(static_cast<int>(handle_), buf, n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(osError("read", path_, errno));
    return static_cast<size_t>(got);
  }
}

Result<> File::sync() {
  if (::fsync(static_cast<int>(handle_)) != 0) return fail(osError("sync", path_, errno));
  return ok();
}

Result<uint64_t> File::size() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return fail(osError("stat", path_, errno));
  return static_cast<uint64_t>(st.st_size);
}

Result<> File::close() {
  if (handle_ == kInvalid) return ok();
  int fd = static_cast<int>(handle_);
  // Reset before the call, so a failed close is not repeated on a number that may by then belong
  // to another file.
  handle_ = kInvalid;
  if (::close(fd) != 0) return fail(osError("close", path_, errno));
  return ok();
}

}  // namespace dv
