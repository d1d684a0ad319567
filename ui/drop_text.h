// The drop panel's status message, handed over from any thread (the batch
// worker, the pairing task, the help flow) to the window thread, which shows
// it on its next message.
#pragma once

#include <string>

namespace dv {

// What ended with a message (bit flags, added up until the window takes them).
enum DropDone : int {
  kDropBatchEnded = 1,
  kHelpEnded = 2,
  kPairingEnded = 4,
};

// Stores the text and adds the flags, then pokes the window; never waits for it.
void setDropText(std::string text, int flags);

struct DropMessage {
  std::string text;
  int done = 0;
};
// The message and the flags added since the last take; the flags start over.
DropMessage takeDropText();
// The message as it stands (it stays until another replaces it).
std::string currentDropText();
// Replaces the message without flags and without poking the window (the
// window thread itself).
void storeDropText(std::string text);

}  // namespace dv
