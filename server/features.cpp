/*
 * Keeps the feature list as an immutable snapshot behind an atomic shared pointer; a reader's
 * snapshot outlives any later replacement.
 */
#include "server/features.h"

#include <algorithm>
#include <atomic>

namespace dv {

namespace {

std::atomic<std::shared_ptr<const FeatureList>>& current() {
  static std::atomic<std::shared_ptr<const FeatureList>> list{
      std::make_shared<const FeatureList>()};
  return list;
}

std::atomic<bool> stored{false};

}  // namespace

std::shared_ptr<const FeatureList> features() { return current().load(); }

void setFeatures(FeatureList list) {
  current().store(std::make_shared<const FeatureList>(std::move(list)));
  // Set after the list, so whoever reads true also finds a stored list.
  stored = true;
}

bool featuresStored() { return stored; }

bool hasFeature(std::string_view word) {
  auto list = features();
  return std::find(list->begin(), list->end(), word) != list->end();
}

}  // namespace dv
