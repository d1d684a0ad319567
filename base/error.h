// Errors as values. An Error is a message with an optional wrapped cause; the
// cause's text follows the message after ": ". Identity survives wrapping, so a
// caller can ask whether a well-known error (errPrinterBusy, say) stands anywhere
// in the chain.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace dv {

class Error {
 public:
  // A new error with its own identity.
  explicit Error(std::string message);

  // `context` wraps `cause`: the text is context + ": " + cause's text.
  static Error wrap(std::string_view context, const Error& cause);
  // The text is given whole (as produced by a format with %w); the chain keeps `cause`.
  static Error withCause(std::string text, const Error& cause);

  const std::string& message() const { return node_->text; }
  const char* what() const { return node_->text.c_str(); }

  // The directly wrapped error, or nullptr.
  const Error* cause() const { return node_->cause ? &*node_->cause : nullptr; }

  // An error that reads as `cause` and unwraps to it, and also counts as `kind`:
  // is(kind) holds for it and for every error that wraps it.
  static Error marked(const Error& kind, const Error& cause);

  // True when `target` (by identity, not by text) is this error or any error it
  // wraps, or marks one of them.
  bool is(const Error& target) const;

  // Same identity (one was copied from the other).
  bool sameAs(const Error& other) const { return node_ == other.node_; }

 private:
  struct Node {
    std::string text;
    std::shared_ptr<const Error> cause;
    std::shared_ptr<const Node> kind;  // set by marked()
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

// The innermost error of the chain (the error itself when it wraps none).
const Error& rootCause(const Error& e);

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

// Success of a Result<void>.
inline Result<> ok() { return {}; }

}  // namespace dv
