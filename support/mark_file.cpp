#include "support/mark_file.h"

#include <string>

#include "base/files.h"
#include "base/json.h"

namespace dv {

int64_t loadMark(const std::filesystem::path& path) {
  auto text = readFile(path, 4096);
  if (!text) return 0;
  auto j = parseJson(*text);
  int64_t last = 0;
  if (!j || !readInt(*j, "last", last)) return 0;
  return last;
}

void saveMark(const std::filesystem::path& path, int64_t last) {
  auto f = File::open(path, File::Mode::Truncate, 0600);
  if (!f) return;
  (void)f->write("{\"last\":" + std::to_string(last) + "}");
  (void)f->close();
}

}  // namespace dv
