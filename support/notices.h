// Notices of the service (news, warnings) for the balloon over the tray icon.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/config.h"

namespace dv {

struct notice {
  int64_t ID = 0;
  std::string App;
  std::string Title;
  std::string Text;
  std::string Link;
  int64_t At = 0;
};

struct NoticeBatch {
  std::vector<notice> notices;
  int64_t last = 0;
};
// Reads an /agent/notices answer; elements that are not objects are skipped.
Result<NoticeBatch> parseNotices(std::string_view body);

// One poll: the notices after `cursor`; the cursor moves on (and is stored in
// notices.json) when the server returns a greater one.
Result<std::vector<notice>> noticesCheck(const Config& cfg, int64_t& cursor);

// Minutes east of UTC of the local time zone now.
int utcOffset();

// The balloon text of a batch: the first notice's text, and how many more came.
std::string noticeBody(int64_t count, const notice& first);

std::filesystem::path noticesPath();
int64_t loadNoticeSeen();
void saveNoticeSeen(int64_t last);

}  // namespace dv
