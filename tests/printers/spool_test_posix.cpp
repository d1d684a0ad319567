/*
 * Without print queues on the system, writing a label fails with a fixed message and the
 * failure-event lookup comes back empty.
 */
#include <gtest/gtest.h>

#include "printers/spool.h"

namespace dv {
namespace {

TEST(SpoolQueue, NoPrintQueuesOnThisSystem) {
  auto r = writeSpool("Label Printer", "PRINT 1\r\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "на этой системе такой порт не поддерживается");
  EXPECT_EQ(spoolFailedEvent("Label Printer", 9, std::chrono::system_clock::now()), "");
}

}  // namespace
}  // namespace dv
