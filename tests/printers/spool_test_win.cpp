// The print-queue transport with the spooler's real calls. The cases with a
// real queue need one whose jobs land in files: tests/printers/test_spool.py
// sets up CUPS queues for Wine and runs them with DORVANELLE_CUPS_QUEUES
// ("|"-separated names) and DORVANELLE_CUPS_OUT (the Unix folder of the jobs).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <regex>
#include <thread>

#include "base/env.h"
#include "base/files.h"
#include "base/format.h"
#include "base/utf.h"
#include "printers/printers.h"
#include "printers/spool.h"

namespace dv {
namespace {

using namespace std::chrono_literals;

bool underWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::vector<std::string> cupsQueues() {
  std::vector<std::string> names;
  std::string all = getEnv("DORVANELLE_CUPS_QUEUES");
  size_t from = 0;
  while (from < all.size()) {
    size_t bar = all.find('|', from);
    if (bar == std::string::npos) bar = all.size();
    if (bar > from) names.push_back(all.substr(from, bar - from));
    from = bar + 1;
  }
  return names;
}

std::filesystem::path cupsOut() {
  std::string dir = getEnv("DORVANELLE_CUPS_OUT");
  for (char& c : dir)
    if (c == '/') c = '\\';
  return pathFromUtf8("Z:" + dir);
}

// Waits for the backend's file holding exactly `data` (jobs of parallel runs lie beside it).
bool arrived(const std::string& data, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(cupsOut(), ec)) {
      if (entry.path().extension() != L".raw") continue;
      auto content = readFile(entry.path(), data.size() + 1);
      if (content && *content == data) return true;
    }
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// Every byte value, CR LF and a nonce, so that a converted, cut or framed copy is noticed.
std::string payload() {
  std::random_device rd;
  std::string data = format("SIZE 58 mm, 40 mm\r\nGAP 2 mm, 0 mm\r\nREM %x%x\r\n", rd(), rd());
  for (int b = 0; b < 256; ++b) data += static_cast<char>(b);
  data += "\r\nTEXT 10,10,\"3\",0,1,1,\"Этикетка\"\nPRINT 1\r\n";
  return data;
}

TEST(SpoolQueue, MissingQueueIsNamed) {
  for (std::string data : {std::string("PRINT 1\r\n"), std::string()}) {
    auto r = writeSpool("Нет такой очереди", data);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "нет принтера \"Нет такой очереди\": " + systemErrorText(ERROR_INVALID_PRINTER_NAME));
  }
}

TEST(SpoolQueue, SystemEventLookupEndsEmptyWhenNothingFailed) {
  // Wine's wevtutil answers nothing; a Windows machine has no event for this queue.
  EXPECT_EQ(spoolFailedEvent("Dorvanelle: нет такой очереди", 17, std::chrono::system_clock::now()),
            "");
}

class SpoolCups : public ::testing::Test {
 protected:
  void SetUp() override {
    queues = cupsQueues();
    if (queues.empty()) GTEST_SKIP() << "no CUPS queue given (tests/printers/test_spool.py)";
  }
  std::vector<std::string> queues;
};

TEST_F(SpoolCups, QueuesAreListed) {
  auto listed = spoolPrinters();
  for (const std::string& q : queues)
    EXPECT_NE(std::find(listed.begin(), listed.end(), q), listed.end()) << q;
}

TEST_F(SpoolCups, RawJobArrivesUnchanged) {
  for (const std::string& q : queues) {
    SCOPED_TRACE(q);
    const std::string data = payload();
    auto r = writeSpool(q, data);
    if (underWine()) {
      // Wine forgets the job at EndDocPrinter (GetJobW fails with ERROR_INVALID_HANDLE
      // afterwards), so the watch can only report that it cannot see the job.
      ASSERT_FALSE(r);
      std::smatch m;
      const std::string& text = r.error().message();
      ASSERT_TRUE(std::regex_match(
          text, m, std::regex("очередь Windows не говорит о задании ([0-9]+): (.*)")))
          << text;
      EXPECT_NE(m[1].str(), "0");
      EXPECT_EQ(m[2].str(), systemErrorText(ERROR_INVALID_HANDLE));
    } else {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, "spooler: printed");
    }
    EXPECT_TRUE(arrived(data, 60s)) << "no job with these bytes in " << narrow(cupsOut().wstring());
  }
}

TEST_F(SpoolCups, EmptyDataOpensTheQueueAndHandsNothingOver) {
  for (const std::string& q : queues) {
    auto r = writeSpool(q, "");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, "spooler: printed");
  }
}

}  // namespace
}  // namespace dv
