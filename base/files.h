// Files through the operating system's own calls: wide paths on Windows,
// permission bits on Linux, a real flush to disk where it is asked for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dv {

namespace fs = std::filesystem;

// Reads a whole file; more than `limit` bytes fails with errTooLarge. Like every
// File, it reads a file that another program holds open, also for writing.
Result<std::string> readFile(const fs::path& path,
                             uint64_t limit = std::numeric_limits<uint64_t>::max());
extern const Error errTooLarge;

// Creates the folder and its parents (permission bits 0700 unless told otherwise).
Result<> makeDirs(const fs::path& dir, int perm = 0700);

// Replaces `path` whole: writes path + ".tmp", forces it to disk, renames it over
// `path`. A reader sees the old or the new contents, never a mix.
Result<> writeFileAtomic(const fs::path& path, std::string_view data, int perm = 0600);

// Renames `from` over `to`, replacing an existing file. On Windows a target that
// another program holds open for a moment (antivirus, the search indexer) fails
// with errFileInUse in the chain; writeFileAtomic waits that out.
Result<> renameReplace(const fs::path& from, const fs::path& to);
extern const Error errFileInUse;
// renameReplace tried up to `attempts` times while the error is errFileInUse,
// with `pause` called between tries (a scanner that opened the file lets go).
Result<> renameWhenFree(const fs::path& from, const fs::path& to, int attempts,
                        const std::function<void()>& pause);
Result<> removeFile(const fs::path& path);
bool fileExists(const fs::path& path);
bool isDirectory(const fs::path& path);

struct PathFacts {
  bool folder = false;
  uint64_t size = 0;
};
// What the file system says of a path; fails like osError("stat", ...).
Result<PathFacts> examinePath(const fs::path& path);

// What tells one version of a file from another without reading it: the
// device and file number, the size and the times of the last write and of
// the last change (which a rewrite or a rename into place always moves).
// Fails when the system does not say.
Result<std::string> fileIdentity(const fs::path& path);

// An open file. Append mode writes each call at the current end of the file,
// also when other processes append to the same file.
class File {
 public:
  enum class Mode { Read, Append, Truncate };
  // On Windows the file stays open to other programs for reading, writing and
  // deleting, and one that another program holds open that way opens too.
  static Result<File> open(const fs::path& path, Mode mode, int perm = 0600);

  File(File&&) noexcept;
  File& operator=(File&&) noexcept;
  ~File();

  Result<> write(std::string_view data);
  Result<size_t> read(char* buf, size_t n);  // 0 at the end of the file
  Result<> sync();
  Result<> close();
  // The size of the open file now (other processes' appends included).
  Result<uint64_t> size() const;

 private:
  static constexpr intptr_t kInvalid = -1;
  explicit File(intptr_t h, fs::path p) : handle_(h), path_(std::move(p)) {}
  intptr_t handle_ = kInvalid;
  fs::path path_;
};

// "op path: system text" for an operating-system error code (errno or GetLastError);
// it wraps systemError(code), so rootCause gives the system's text alone.
Error osError(std::string_view op, const fs::path& path, long code);
// The system's text for an error code (errno or GetLastError).
std::string systemErrorText(long code);
// In the chain of an osError whose code says the disk is full.
extern const Error errDiskFull;
bool diskFullCode(long code);
// That text as an error.
Error systemError(long code);
// The error that the last failed system call of this thread left (errno or GetLastError).
Error lastSystemError();

}  // namespace dv
