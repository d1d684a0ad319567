#include "ui/drop_text.h"

#include <mutex>

namespace dv {

namespace {

struct DropTextBox {
  std::mutex mu;  // dropMu: held only for a copy or an assignment
  std::string text;
  int done = 0;
  std::function<void()> poster;
};

DropTextBox& box() {
  static DropTextBox b;
  return b;
}

}  // namespace

void setDropText(std::string text, int flags) {
  DropTextBox& b = box();
  std::function<void()> poster;
  {
    std::lock_guard lock(b.mu);
    b.text = std::move(text);
    b.done |= flags;
    poster = b.poster;
  }
  if (poster) poster();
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

void setDropTextPoster(std::function<void()> poster) {
  DropTextBox& b = box();
  std::lock_guard lock(b.mu);
  b.poster = std::move(poster);
}

}  // namespace dv
