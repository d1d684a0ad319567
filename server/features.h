// The optional features of the account ("backup", "chat", "notices"), as the
// last poll named them. The job loop replaces the whole list; readers on any
// thread get a whole list, never one being changed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dv {

using FeatureList = std::vector<std::string>;

std::shared_ptr<const FeatureList> features();
void setFeatures(FeatureList list);
bool hasFeature(std::string_view word);
// False until the first list was stored (the report tells "never heard" from "none").
bool featuresStored();

}  // namespace dv
