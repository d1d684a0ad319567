// Device paths on Linux: dev: identifiers written through a FIFO playing the
// printer's character device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "printers/printers.h"
#include "printers/problem.h"
#include "printers/transport.h"
#include "self_process.h"

namespace dv {
namespace {

using namespace std::chrono_literals;

// A FIFO with its reading end open, so that a writer's open succeeds.
class Fifo {
 public:
  explicit Fifo(const std::string& name) : path_(testing::tempDir(name) + "/lp0") {
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  }
  ~Fifo() { closeReader(); }
  const std::string& path() const { return path_; }
  // Waits (at most ten seconds) until a writer has filled the FIFO.
  void waitFull() {
    int queued = 0;
    for (auto until = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(1ms)) {
      if (::ioctl(fd_, FIONREAD, &queued) == 0 && queued >= ::fcntl(fd_, F_GETPIPE_SZ)) return;
    }
  }
  void closeReader() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Reads until `want` bytes have come (or ten seconds have passed), at most
  // `chunk` bytes at a time with `every` between reads: a printer that prints
  // as it receives.
  std::string drain(size_t want, size_t chunk = 65536, std::chrono::milliseconds every = 0ms) {
    std::string out;
    char buf[65536];
    auto until = std::chrono::steady_clock::now() + 10s;
    while (out.size() < want && std::chrono::steady_clock::now() < until) {
      if (every > 0ms) std::this_thread::sleep_for(every);
      ssize_t n = ::read(fd_, buf, std::min({sizeof buf, chunk, want - out.size()}));
      if (n > 0)
        out.append(buf, static_cast<size_t>(n));
      else
        std::this_thread::sleep_for(1ms);
    }
    return out;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

std::string everyByte(size_t repeat) {
  std::string d;
  for (size_t r = 0; r < repeat; ++r)
    for (int b = 0; b < 256; ++b) d += static_cast<char>(b);
  return d;
}

TEST(Device, WritesEveryByteToTheDevice) {
  Fifo fifo("dev-write");
  std::string data = everyByte(2048);  // 512 KiB, several times the FIFO's buffer
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(50ms);  // the writer meets a full FIFO first
    got = fifo.drain(data.size());
  });
  auto r = Print(Config{}, "dev:" + fifo.path(), "tspl", data);
  reader.join();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "");
  EXPECT_TRUE(got == data) << got.size();
}

TEST(Device, EmptyDataOpensAndSucceeds) {
  Fifo fifo("dev-empty");
  ASSERT_TRUE(writeDevice(fifo.path(), "", 0));
}

TEST(Device, PortThatCannotBeOpened) {
  std::string dir = testing::tempDir("dev-open");
  std::string noReader = dir + "/fifo";
  ASSERT_EQ(::mkfifo(noReader.c_str(), 0600), 0);
  // A missing device, and a FIFO nobody reads (an open that would otherwise wait forever).
  for (const std::string& path : {dir + "/absent", noReader}) {
    auto r = writeDevice(path, "PRINT 1\r\n", 0);
    ASSERT_FALSE(r) << path;
    EXPECT_TRUE(r.error().message().starts_with("порт занят или недоступен: "))
        << r.error().message();
    ASSERT_NE(r.error().cause(), nullptr);
  }
  // Nothing at that path: the window says the printer is not there.
  EXPECT_TRUE(writeDevice(dir + "/absent", "PRINT 1\r\n", 0).error().is(errPrinterAbsent));
}

TEST(Device, DeviceThatStopsTakingDataFailsAfterTheStallLimit) {
  for (size_t takes : {size_t(0), size_t(256) << 10}) {
    SCOPED_TRACE(takes);
    Fifo fifo("dev-stuck-" + std::to_string(takes));
    // The printer takes `takes` bytes and no more; once the FIFO is full the
    // write waits the stall limit out.
    std::thread reader([&] { fifo.drain(takes); });
    auto started = std::chrono::steady_clock::now();
    auto r = writeDevice(fifo.path(), everyByte(4096), 0, 200ms);
    auto took = std::chrono::steady_clock::now() - started;
    reader.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "принтер не принимает данные");
    EXPECT_GE(took, 200ms);
  }
}

TEST(Device, SlowDeviceGetsAJobThatOutlastsTheStallLimit) {
  Fifo fifo("dev-slow");
  std::string data = everyByte(4096);  // 1 MiB at 8 KiB every 10 ms: over a second
  std::string got;
  std::thread reader([&] { got = fifo.drain(data.size(), 8192, 10ms); });
  auto started = std::chrono::steady_clock::now();
  auto r = writeDevice(fifo.path(), data, 0, 300ms);
  auto took = std::chrono::steady_clock::now() - started;
  reader.join();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(got == data) << got.size();
  EXPECT_GT(took, 900ms);
}

TEST(Device, DeviceThatGoesAwayFailsTheWrite) {
  Fifo fifo("dev-gone");
  std::thread closer([&] {
    // Only once the writer has the device open and the FIFO is full: a fixed
    // pause could end before a slow run even opens it.
    fifo.waitFull();
    fifo.closeReader();
  });
  // The reader's end closes while the FIFO is full: the write fails, and the
  // broken pipe does not end the program.
  auto r = writeDevice(fifo.path(), everyByte(4096), 0, 5000ms);
  closer.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("запись в принтер: ")) << r.error().message();
}

TEST(Device, WindowsKindsAreRefusedHere) {
  Config cfg;
  for (const char* id : {"com:COM3", "usb:VID_0483&PID_5743#A1B2C3", "spool:Label Printer 1"}) {
    auto r = Print(cfg, id, "tspl", "PRINT 1\r\n");
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().message(), "на этой системе такой порт не поддерживается");
  }
}

TEST(Discovery, OnlyTheNetworkPrintersHere) {
  Config cfg;
  EXPECT_TRUE(Discover(cfg).empty());
  cfg.Network =
      std::vector<std::string>{"192.168.1.50", "10.0.0.7:515", " 10.0.0.8 ", "192.168.1.50"};
  std::vector<PrinterInfo> want = {
      {"tcp:192.168.1.50", "tcp", "192.168.1.50"},
      {"tcp:10.0.0.7:515", "tcp", "10.0.0.7:515"},
      {"tcp: 10.0.0.8 ", "tcp", " 10.0.0.8 "},
      {"tcp:192.168.1.50", "tcp", "192.168.1.50"},
  };
  EXPECT_EQ(Discover(cfg), want);
}

}  // namespace
}  // namespace dv
