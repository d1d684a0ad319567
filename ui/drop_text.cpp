/*
 * Holds one mutex-guarded message whose text outlives each take, while its flags are cleared by
 * it.
 */
#include "ui/drop_text.h"

#include <mutex>

#include "ui/window.h"

namespace dv {

namespace {

struct DropTextBox {
  std::mutex mu;  // dropMu: held only for a copy or an assignment
  std::string text;
  int done = 0;
};

DropTextBox& box() {
  static DropTextBox b;
  return b;
}

}  // namespace

void setDropText(std::string text, int flags) {
  DropTextBox& b = box();
  {
    std::lock_guard lock(b.mu);
    b.text = std::move(text);
    // Flags of a text replaced before the take survive: 1, then 4, gives 5 with the second text.
    b.done |= flags;
  }
  // Outside the lock, so a window thread woken at once finds the mutex free of this call.
  postDropText();
}

DropMessage takeDropText() {
  DropTextBox& b = box();
  std::lock_guard lock(b.mu);
  DropMessage m{b.text, b.done};
  b.done = 0;
  return m;
}

std::string currentDropText() {
  DropTextBox& b = box();
  std::lock_guard lock(b.mu);
  return b.text;
}

void storeDropText(std::string text) {
  DropTextBox& b = box();
  std::lock_guard lock(b.mu);
  b.text = std::move(text);
}

}  // namespace dv
