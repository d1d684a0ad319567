/*
 * Builds the immutable shared nodes behind Error and walks their chains. Wrapping allocates a new
 * node that holds the cause, and copies share a node, so identity is the node's address.
 */
#include "base/error.h"

namespace dv {

Error::Error(std::string message)
    : node_(std::make_shared<const Node>(Node{std::move(message), nullptr, nullptr})) {}

Error Error::wrap(std::string_view context, const Error& cause) {
  std::string text(context);
  text += ": ";
  text += cause.message();
  return withCause(std::move(text), cause);
}

Error Error::withCause(std::string text, const Error& cause) {
  return Error(std::make_shared<const Node>(
      Node{std::move(text), std::make_shared<const Error>(cause), nullptr}));
}

Error Error::marked(const Error& kind, const Error& cause) {
  return Error(std::make_shared<const Node>(
      Node{cause.message(), std::make_shared<const Error>(cause), kind.node_}));
}

const Error& rootCause(const Error& e) {
  const Error* root = &e;
  while (root->cause()) root = root->cause();
  return *root;
}

bool Error::is(const Error& target) const {
  for (const Error* e = this; e; e = e->cause()) {
    // A kind is compared by node too, so a marked error matches although the kind is not in its
    // cause chain.
    if (e->sameAs(target) || e->node_->kind == target.node_) return true;
  }
  return false;
}

}  // namespace dv
