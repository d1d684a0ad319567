#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "drop/dropped_file.h"

namespace dv {

namespace {

Error lastError() { return Error(systemErrorText(errno)); }

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<PathFacts> examinePath(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail(lastError());
  PathFacts f;
  f.folder = S_ISDIR(st.st_mode);
  f.size = static_cast<uint64_t>(st.st_size);
  return f;
}

Result<std::string> readDroppedFile(const std::filesystem::path& path, uint64_t limit) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return fail(lastError());
  std::string out;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(lastError());
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > limit) return fail(errTooLarge);
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace dv
