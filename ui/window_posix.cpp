// The Linux build has no window and no tray: the agent prints without them.
#include "base/env.h"
#include "base/format.h"
#include "base/utf.h"
#include "ui/window.h"

namespace dv {

bool startUI(Config&) { return false; }

void hideWindowForHandover() {}
void unhideWindowAfterHandover() {}
void postDropText() {}
void postChatReply() {}
void postNotices(int, const notice&) {}

bool showRunning(std::chrono::milliseconds) { return false; }

void labelSent(std::string_view, std::string_view) {}

}  // namespace dv
