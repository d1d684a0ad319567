#include "core/journal.h"

#include <vector>

#include "base/files.h"
#include "base/timefmt.h"
#include "core/paths.h"

namespace dv {

std::filesystem::path journalPath() { return appDir() / "printed.log"; }

bool journalHas(std::string_view id) {
  auto f = File::open(journalPath(), File::Mode::Read);
  if (!f) return false;
  constexpr size_t kMaxLine = 64 * 1024;
  std::string line;
  char buf[65536];
  auto matches = [&](const std::string& l) {
    return l.size() > id.size() && l.compare(0, id.size(), id) == 0 && l[id.size()] == ' ';
  };
  for (;;) {
    auto n = f->read(buf, sizeof buf);
    if (!n || *n == 0) break;
    for (size_t i = 0; i < *n; ++i) {
      if (buf[i] == '\n') {
        if (matches(line)) return true;
        line.clear();
      } else {
        line += buf[i];
        if (line.size() > kMaxLine) return false;  // a line this long ends the reading
      }
    }
  }
  return matches(line);
}

void trimLines(const std::filesystem::path& path, size_t limit, size_t keep) {
  auto text = readFile(path);
  if (!text) return;
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < text->size(); ++i)
    if ((*text)[i] == '\n') starts.push_back(i + 1);
  // A file ending with a line break gives one more, empty, piece.
  if (starts.size() <= limit) return;
  size_t from = starts[starts.size() - keep];
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  {
    auto f = File::open(tmp, File::Mode::Truncate, 0600);
    if (!f) return;
    if (!f->write(std::string_view(*text).substr(from))) return;
    if (!f->close()) return;
  }
  (void)renameReplace(tmp, path);
}

void journalTrim(const std::filesystem::path& path) { trimLines(path, 2100, 2000); }

Result<> journalAdd(std::string_view id) {
  std::filesystem::path path = journalPath();
  if (auto r = makeDirs(path.parent_path()); !r) return r;
  journalTrim(path);
  auto f = File::open(path, File::Mode::Append, 0600);
  if (!f) return fail(f.error());
  std::string line(id);
  line += ' ';
  line += rfc3339Now();
  line += '\n';
  if (auto r = f->write(line); !r) return r;
  if (auto r = f->sync(); !r) return r;
  return f->close();
}

}  // namespace dv
