// The device write loop against a scripted device: the stall limit and the
// retries of a device that is not ready yet.
#include "printers/device.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "base/files.h"
#include "pieces.h"

namespace dv {
namespace {

using namespace std::chrono_literals;

// Each call takes the next scripted step; a step is either a failure or the
// number of bytes the device takes.
struct Step {
  // Zero means the call succeeded; a failure carries the code from which the expected error text
  // is built.
  long code = 0;
  bool notReady = false;
  // Matters for writes only, as open() passes no place to store it.
  size_t takes = 0;
};
constexpr long kNotReadyCode = 21;
const Step notReady{kNotReadyCode, true, 0};
const Step denied{5, false, 0};
Step takes(size_t n) { return Step{0, false, n}; }

// Plays back one list of steps for opens and another for writes, and records each call so that a
// test can compare what the loop did.
class ScriptedDevice final : public DevicePort {
 public:
  ScriptedDevice(std::vector<Step> opens, std::vector<Step> writes)
      : opens_(opens.begin(), opens.end()), writes_(writes.begin(), writes.end()) {}
  DeviceFailure open() override {
    ++opensTried;
    return next(opens_, nullptr);
  }
  DeviceFailure writeSome(std::string_view data, std::chrono::milliseconds stall,
                          size_t& taken) override {
    // Recorded before the outcome is known, so failed writes are counted too.
    stalls.push_back(stall);
    DeviceFailure f = next(writes_, &taken);
    if (!f) {
      // A step may offer more than the writer has left, so the count is cut to the data at hand;
      // otherwise the loop would be told that more bytes went out than exist.
      taken = std::min(taken, data.size());
      received += data.substr(0, taken);
    }
    return f;
  }
  // Only noted, not slept, so retries cost no time in the tests.
  void pause(std::chrono::milliseconds d) override { pauses.push_back(d); }

  int opensTried = 0;
  std::vector<std::chrono::milliseconds> stalls, pauses;
  std::string received;

 private:
  DeviceFailure next(std::deque<Step>& steps, size_t* taken) {
    // A script that has run out goes on succeeding and offers 1048576 bytes, so a case lists only
    // the steps it cares about and an empty list is a device that is always ready.
    Step s = steps.empty() ? takes(1 << 20) : steps.front();
    if (!steps.empty()) steps.pop_front();
    if (taken) *taken = s.takes;
    return DeviceFailure{s.code, s.notReady};
  }
  std::deque<Step> opens_, writes_;
};

TEST(DeviceLoop, RetryRule) {
  struct Case {
    DeviceFailure f;
    size_t sent;
    // Retries already made: 2 still allows a third, 3 does not.
    int retries;
    bool again;
  } cases[] = {
      {{kNotReadyCode, true}, 0, 0, true},
      {{kNotReadyCode, true}, 0, 2, true},
      {{kNotReadyCode, true}, 0, 3, false},  // three retries at most
      {{kNotReadyCode, true}, 1, 0, false},  // a byte went out: a retry could print twice
      {{5, false}, 0, 0, false},             // only the not-ready error
      {{31, false}, 0, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(retryNotReady(c.f, c.sent, c.retries), c.again)
        << c.f.code << " sent " << c.sent << " retries " << c.retries;
}

// A device not ready at the open is opened again, up to four tries with three pauses between them.
// At the first write only the write is repeated, so opensTried stays 1. A write that succeeds but
// takes zero bytes is a stall and ends the job without a retry.
TEST(DeviceLoop, Outcomes) {
  const std::string data(1000, 'x');
  struct Case {
    const char* name;
    std::vector<Step> opens, writes;
    std::string error;  // empty: success
    int opensTried;
    size_t pauses;
  } cases[] = {
      {"takes it in pieces", {}, {takes(1), takes(400), takes(599)}, "", 1, 0},
      {"not ready at the open, then ready", {notReady, notReady}, {}, "", 3, 2},
      {"not ready at the open four times",
       {notReady, notReady, notReady, notReady},
       {},
       "порт занят или недоступен: " + systemErrorText(kNotReadyCode),
       4,
       3},
      {"open refused", {denied}, {}, "порт занят или недоступен: " + systemErrorText(5), 1, 0},
      {"not ready at the first write", {}, {notReady, notReady, notReady}, "", 1, 3},
      {"not ready at the first write four times",
       {},
       {notReady, notReady, notReady, notReady},
       "запись в принтер: " + systemErrorText(kNotReadyCode),
       1,
       3},
      {"not ready after a byte went out",
       {},
       {takes(10), notReady},
       "запись в принтер: " + systemErrorText(kNotReadyCode),
       1,
       0},
      {"takes nothing within the stall limit",
       {},
       {takes(500), takes(0)},
       "принтер не принимает данные",
       1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDevice dev(c.opens, c.writes);
    auto r = writeToDevice(dev, data, 750ms);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(dev.received, data);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    }
    EXPECT_EQ(dev.opensTried, c.opensTried);
    // Checks number and length together: each retry waits exactly 300 ms.
    EXPECT_EQ(dev.pauses, std::vector<std::chrono::milliseconds>(c.pauses, 300ms));
    // The caller's stall limit must reach each write unchanged, retries included.
    for (auto s : dev.stalls) EXPECT_EQ(s, 750ms);
  }
}

// Data made as it goes: every piece written whole in order; data that stops
// ends the write there with its own error.
TEST(DeviceLoop, DataMadeAsItGoes) {
  // The same pieces are sent twice, once ending normally and once ending with an error from the
  // data itself.
  const Error stop("страница 3 PDF не нарисовалась");
  for (bool stops : {false, true}) {
    testing::Pieces data({"SIZE 58 mm,40 mm\r\n", std::string(5000, 'x'), "PRINT 1\r\n"},
                         stops ? std::optional(stop) : std::nullopt);
    ScriptedDevice dev({}, {takes(3), takes(4096)});
    std::vector<size_t> taken;
    // The callback gets a running total, not the size of the last piece, which is why its last
    // value must equal the whole length.
    auto r = writeToDevice(dev, data, 750ms, [&](size_t n) { taken.push_back(n); });
    // Holds in both runs: what was made before the stop has still been sent.
    EXPECT_EQ(dev.received, data.whole());
    EXPECT_EQ(taken.back(), data.whole().size());
    if (stops) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), stop.message());
    } else {
      EXPECT_TRUE(r) << r.error().message();
    }
  }
}

TEST(DeviceLoop, EmptyDataOpensAndWritesNothing) {
  ScriptedDevice dev({}, {});
  ASSERT_TRUE(writeToDevice(dev, "", 30s));
  EXPECT_EQ(dev.opensTried, 1);
  // Each writeSome call adds an entry, so an empty list proves that none was made.
  EXPECT_TRUE(dev.stalls.empty());
}

}  // namespace
}  // namespace dv
