// Printer data given in the pieces a test names, as a document drawn label
// by label gives it; it may stop with an error after them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "printers/printers.h"

namespace dv::testing {

class Pieces final : public printStream {
 public:
  explicit Pieces(std::vector<std::string> pieces, std::optional<Error> stop = std::nullopt)
      : pieces_(std::move(pieces)), stop_(std::move(stop)) {
    for (const std::string& p : pieces_) size_ += p.size();
    if (stop_) size_ += 1000;  // what would have followed
  }
  size_t size() const override { return size_; }
  Result<std::string_view> next() override {
    if (at_ < pieces_.size()) return std::string_view(pieces_[at_++]);
    if (stop_) return fail(*stop_);
    return std::string_view();
  }
  std::string whole() const {
    std::string all;
    for (const std::string& p : pieces_) all += p;
    return all;
  }

 private:
  std::vector<std::string> pieces_;
  std::optional<Error> stop_;
  size_t size_ = 0;
  size_t at_ = 0;
};

}  // namespace dv::testing
