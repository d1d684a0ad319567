// A fresh data folder (AppData) for each test of the drop printing.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/env.h"
#include "base/files.h"
#include "base/utf.h"
#include "self_process.h"

namespace dv {

class DropHome : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = testing::tempDir(std::string("drop-") + info->test_suite_name() + "-" + info->name());
    setEnv("AppData", root_);
  }
  std::filesystem::path root() const { return pathFromUtf8(root_); }
  std::filesystem::path dataDir() const { return root() / "Dorvanelle"; }
  // A file of the test's own (outside the data folder).
  std::filesystem::path put(const std::string& name, std::string_view data) {
    std::filesystem::path p = root() / "in" / pathFromUtf8(name);
    EXPECT_TRUE(writeFileAtomic(p, data));
    return p;
  }
  static std::string fixture(const std::string& name) {
    return readFile(
               pathFromUtf8(std::string(DORVANELLE_SOURCE_DIR) + "/tests/fixtures/drop/" + name))
        .value();
  }

 private:
  std::string root_;
};

}  // namespace dv
