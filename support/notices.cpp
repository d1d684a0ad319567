#include "support/notices.h"

#include <algorithm>
#include <chrono>

#include "base/json.h"
#include "base/timefmt.h"
#include "core/paths.h"
#include "server/answer_limits.h"
#include "server/call.h"
#include "support/mark_file.h"

namespace dv {

Result<NoticeBatch> parseNotices(std::string_view body) {
  auto j = parseJson(body);
  if (!j || !j->is_object()) return fail("not JSON");
  NoticeBatch b;
  readInt(*j, "last", b.last);
  const Json* list = jsonField(*j, "notices");
  if (!list || !list->is_array()) return b;
  b.notices.reserve(std::min(list->size(), kMaxNotices));
  for (const Json& e : *list) {
    if (b.notices.size() == kMaxNotices) {
      noteListCut("notices", list->size(), kMaxNotices);
      break;
    }
    if (!e.is_object()) continue;
    notice n;
    readInt(e, "id", n.ID);
    readString(e, "app", n.App);
    readString(e, "title", n.Title);
    readString(e, "text", n.Text);
    readString(e, "link", n.Link);
    readInt(e, "at", n.At);
    b.notices.push_back(std::move(n));
  }
  return b;
}

std::filesystem::path noticesPath() { return appDir() / "notices.json"; }
int64_t loadNoticeSeen() { return loadMark(noticesPath()); }
void saveNoticeSeen(int64_t last) { saveMark(noticesPath(), last); }

int utcOffset() { return toLocal(std::chrono::system_clock::now()).offsetSeconds / 60; }

Result<std::vector<notice>> noticesCheck(const Config& cfg, int64_t& cursor) {
  Json req = Json::object();
  req["after"] = cursor;
  req["utc_offset"] = utcOffset();
  NoticeBatch batch;
  CallResult r = call(cfg, "/agent/notices", dumpJson(req), [&](std::string_view body) -> Result<> {
    auto b = parseNotices(body);
    if (!b) return fail(b.error());
    batch = std::move(*b);
    return ok();
  });
  if (!r) return fail(*r.error);
  if (batch.last > cursor) {
    cursor = batch.last;
    saveNoticeSeen(cursor);
  }
  return std::move(batch.notices);
}

std::string noticeBody(int64_t count, const notice& first) {
  if (count < 2) return first.Text;
  std::string out = first.Text;
  if (!out.empty()) out += ' ';
  return out + "И ещё " + std::to_string(count - 1) + ".";
}

}  // namespace dv
