// The number of unread chat replies: raised by the chat loop, read by the
// tray tip and the chat row of the window.
#pragma once

#include <atomic>

namespace dv {

inline std::atomic<int> chatUnread{0};

}  // namespace dv
