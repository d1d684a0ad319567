// What the user must be told and still see after the moment has passed: an
// update that was taken back, backups that stopped. Each topic holds one text
// until it is cleared (a rollback's for a day); the record is told.json in the
// data folder, so that the version started after a rollback tells it too.
// The window shows the texts, the tray tip their short form, and a balloon
// comes once per text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dv {

// Elevated: the agent runs as administrator, where drops cannot reach it.
enum class Topic { Update, Backup, Elevated };

struct Told {
  Topic topic = Topic::Update;
  std::string text;  // a sentence or two for the window
  std::string tip;   // a few words for the tray tip
  int64_t at = 0;    // Unix seconds
  bool ballooned = false;
};

// Replaces what `topic` holds; a text it already holds keeps its balloon mark.
void tell(Topic topic, const std::string& text, const std::string& tip);
void clearTold(Topic topic);
// What is to be told now, in topic order.
std::vector<Told> toldNow();
// Those not yet shown in a balloon, marked as shown.
std::vector<Told> takeForBalloon();

}  // namespace dv
