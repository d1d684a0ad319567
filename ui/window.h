// The agent's window and tray icon, on a thread of their own. Printing never
// depends on them: without a window (FERROWICK_NO_UI=1, no display, a window
// thread that failed) the agent goes on printing.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/shell.h"  // openURL, userDesktop, osVersion
#include "core/config.h"
#include "support/notices.h"

namespace dv {

// Starts the window thread and returns at once, true when it started; does
// nothing when FERROWICK_NO_UI is "1". Called once, by the process that became
// the agent.
bool startUI(Config& cfg);

// What the layers below hand to the window, through the hooks that the
// composition root (app/wiring.cpp) fills with these. Without a window each
// does nothing.
// Any thread but the window's: hide the window and the tray icon before a new
// version takes over, show them again after a hand-over that failed; each
// waits until the window thread has done it.
void hideWindowForHandover();
void unhideWindowAfterHandover();
// Any thread; never waits: a chat reply arrived, a batch of `count` new
// notices arrived, `first` the first of them.
void postChatReply();
void postNotices(int count, const notice& first);
// Any thread; never waits: the drop panel's message changed (ui/drop_text.h).
void postDropText();

// Any thread: the printer data just printed (empty when the print failed);
// the window shows its first label as a small picture. Data without a
// picture (a failed print, text and barcode commands only) leaves the last
// picture in place. Never waits.
void labelSent(std::string_view data, std::string_view format);

// In a second process: asks the running agent's window to come to the front;
// true when the request was posted. Waits up to `wait` for the window of an
// agent that was just started (not when FERROWICK_NO_UI is "1": it makes none).
bool showRunning(std::chrono::milliseconds wait = {});

// The three places where the agent is visible, in the order of the radio
// buttons, the tray submenu and the command ids.
enum ShowMode : int { kShowBoth = 0, kShowTray = 1, kShowTaskbar = 2, kShowModes = 3 };
// "both", "menubar", "dock": the values of appearance.json.
std::string_view showModeValue(int mode);
// The label of the radio button and the menu item.
std::string_view showModeLabel(int mode);

std::filesystem::path appearancePath();
// Mode 0 when the file is missing, not JSON or holds an unknown value.
int loadShow();
Result<> saveShow(int mode);

}  // namespace dv
