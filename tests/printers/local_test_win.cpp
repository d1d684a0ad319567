// The printers of this computer on Windows: dispatch of the local kinds, the
// device write loop, and a real COM port when the run provides one.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "base/env.h"
#include "base/files.h"
#include "base/utf.h"
#include "printers/printers.h"
#include "printers/problem.h"
#include "printers/transport.h"
#include "self_process.h"

namespace dv {
namespace {

using namespace std::chrono_literals;

std::string everyByte(size_t repeat) {
  std::string d;
  for (size_t r = 0; r < repeat; ++r)
    for (int b = 0; b < 256; ++b) d += static_cast<char>(b);
  return d;
}

TEST(Device, LocalKindsThatCannotPrint) {
  Config cfg;
  struct Case {
    const char* id;
    const char* error;
  } cases[] = {
      {"dev:/dev/usb/lp0", "на этой системе такой порт не поддерживается"},
      // The address as the identifier gives it, letter case and all.
      {"usb:vid_fffe&pid_0001#dorvtest",
       "принтер vid_fffe&pid_0001#dorvtest не подключён (проверьте кабель и питание)"},
      {"usb:VID_FFFE&PID_0001#DORVTEST",
       "принтер VID_FFFE&PID_0001#DORVTEST не подключён (проверьте кабель и питание)"},
  };
  for (const Case& c : cases) {
    auto r = Print(cfg, c.id, "tspl", "PRINT 1\r\n");
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error().message(), c.error);
  }
  // A serial port that does not exist.
  auto r = Print(cfg, "com:COM199", "tspl", "PRINT 1\r\n");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("порт занят или недоступен: "))
      << r.error().message();
  ASSERT_NE(r.error().cause(), nullptr);
  // The window says the printer is not there, without the system's words.
  EXPECT_TRUE(r.error().is(errPrinterAbsent)) << r.error().message();
  // A USB printer that is not plugged in, likewise.
  EXPECT_TRUE(Print(cfg, "usb:VID_FFFE&PID_0001#DORVTEST", "tspl", "PRINT 1\r\n")
                  .error()
                  .is(errPrinterAbsent));
}

TEST(Device, WriteLoopOnAPlainFile) {
  // A file takes the same calls as a device (the port settings simply fail).
  fs::path file = pathFromUtf8(testing::tempDir("dev-file")) / pathFromUtf8("принтер.bin");
  ASSERT_TRUE(writeFileAtomic(file, ""));
  std::string path = pathToUtf8(file);
  ASSERT_TRUE(writeDevice(path, "", 9600));
  EXPECT_EQ(readFile(file).value(), "");
  std::string data = everyByte(4096);
  ASSERT_TRUE(writeDevice(path, data, 9600));
  EXPECT_TRUE(readFile(file).value() == data);

  auto absent = writeDevice(pathToUtf8(file.parent_path() / "absent"), data, 0);
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().message().starts_with("порт занят или недоступен: "));
}

// A named pipe playing a USB printer interface: its reader takes `takes`
// bytes, at most `chunk` at a time with `every` between reads, and then reads
// no more while the pipe stays open (a printer with its cover open).
class PipePrinter {
 public:
  PipePrinter(size_t takes, size_t chunk, std::chrono::milliseconds every) {
    static std::atomic<int> count{0};
    name_ = "\\\\.\\pipe\\dorvanelle-test-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++count);
    pipe_ = CreateNamedPipeW(widen(name_).c_str(), PIPE_ACCESS_DUPLEX,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                             nullptr);
    thread_ = std::thread([=, this] {
      if (!ConnectNamedPipe(pipe_, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
      std::vector<char> buf(chunk);
      while (!stop_ && received_.size() < takes) {
        if (every.count() > 0) std::this_thread::sleep_for(every);
        DWORD want = static_cast<DWORD>(std::min(chunk, takes - received_.size()));
        DWORD got = 0;
        if (!ReadFile(pipe_, buf.data(), want, &got, nullptr)) break;
        received_.append(buf.data(), got);
      }
      while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
  }
  PipePrinter(const PipePrinter&) = delete;
  PipePrinter& operator=(const PipePrinter&) = delete;
  ~PipePrinter() {
    stop_ = true;
    // A reader still waiting for its client is let go by one that connects.
    HANDLE h =
        CreateFileW(widen(name_).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    thread_.join();
    CloseHandle(pipe_);
  }
  bool ok() const { return pipe_ != INVALID_HANDLE_VALUE; }
  const std::string& path() const { return name_; }
  // What the reader took; read after the writer is done.
  std::string received() {
    stop_ = true;
    thread_.join();
    thread_ = std::thread([] {});
    return received_;
  }

 private:
  std::string name_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  std::atomic<bool> stop_{false};
  std::string received_;
  std::thread thread_;
};

TEST(Device, StalledDeviceFailsAfterTheStallLimit) {
  for (size_t takes : {size_t(0), size_t(64) << 10}) {
    SCOPED_TRACE(takes);
    PipePrinter printer(takes, 4096, 0ms);
    ASSERT_TRUE(printer.ok());
    auto started = std::chrono::steady_clock::now();
    auto r = writeDevice(printer.path(), everyByte(4096), 0, 300ms);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "принтер не принимает данные");
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 10s);
    EXPECT_EQ(printer.received().size(), takes);
  }
}

TEST(Device, SlowDeviceGetsAJobThatOutlastsTheStallLimit) {
  // 4 KiB every 10 ms: the whole write takes several stall limits. The limit
  // leaves room for a reader that a loaded machine holds up now and then.
  PipePrinter printer(SIZE_MAX, 4096, 10ms);
  ASSERT_TRUE(printer.ok());
  std::string data = everyByte(4096);
  auto started = std::chrono::steady_clock::now();
  auto r = writeDevice(printer.path(), data, 0, 700ms);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(printer.received() == data);
  EXPECT_GT(took, 2100ms);
}

TEST(Discovery, NetworkPrintersComeLastAsWritten) {
  Config cfg;
  cfg.Network =
      std::vector<std::string>{"192.168.1.50", "10.0.0.7:515", " 10.0.0.8 ", "192.168.1.50"};
  auto list = Discover(cfg);
  ASSERT_GE(list.size(), 4u);
  std::vector<PrinterInfo> tail(list.end() - 4, list.end());
  std::vector<PrinterInfo> want = {
      {"tcp:192.168.1.50", "tcp", "192.168.1.50"},
      {"tcp:10.0.0.7:515", "tcp", "10.0.0.7:515"},
      {"tcp: 10.0.0.8 ", "tcp", " 10.0.0.8 "},
      {"tcp:192.168.1.50", "tcp", "192.168.1.50"},
  };
  EXPECT_EQ(tail, want);
  // Whatever this computer has comes first, each entry named kind:address.
  for (auto it = list.begin(); it != list.end() - 4; ++it) {
    EXPECT_TRUE(it->Kind == "usb" || it->Kind == "spool" || it->Kind == "com") << it->ID;
    EXPECT_EQ(it->ID, it->Kind + ":" + it->Name);
  }
}

// The tests below need a serial port; the end-to-end test maps a
// pseudo-terminal as DORVANELLE_TEST_COM (and one nobody reads as
// DORVANELLE_TEST_COM_STUCK) and checks what arrives on the other side.

DCB commState(const std::string& port) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  HANDLE h = CreateFileW(widen("\\\\.\\" + port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(GetCommState(h, &dcb));
  CloseHandle(h);
  return dcb;
}

void setCommState(const std::string& port, DWORD baud, BYTE bits, BYTE parity, BYTE stop) {
  HANDLE h = CreateFileW(widen("\\\\.\\" + port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  ASSERT_TRUE(GetCommState(h, &dcb));
  dcb.BaudRate = baud, dcb.ByteSize = bits, dcb.Parity = parity, dcb.StopBits = stop;
  EXPECT_TRUE(SetCommState(h, &dcb));
  CloseHandle(h);
}

// The DCB apart from the four fields the transport sets.
DCB withoutLine(DCB d) {
  d.BaudRate = 0, d.ByteSize = 0, d.Parity = 0, d.StopBits = 0;
  return d;
}

TEST(ComPort, SpeedZeroKeepsThePortsSettings) {
  std::string port = getEnv("DORVANELLE_TEST_COM");
  if (port.empty()) GTEST_SKIP() << "no serial port for this run";
  // Speed and stop bits: a pseudo-terminal keeps these, but always has 8 bits, no parity.
  setCommState(port, 19200, 8, NOPARITY, TWOSTOPBITS);
  ASSERT_TRUE(writeDevice("\\\\.\\" + port, "A:" + everyByte(4), 0));
  DCB d = commState(port);
  EXPECT_EQ(d.BaudRate, 19200u);
  EXPECT_EQ(d.StopBits, TWOSTOPBITS);
}

TEST(ComPort, ConfiguredSpeedWith8N1) {
  std::string port = getEnv("DORVANELLE_TEST_COM");
  if (port.empty()) GTEST_SKIP() << "no serial port for this run";
  setCommState(port, 19200, 8, NOPARITY, TWOSTOPBITS);
  DCB before = commState(port);
  Config cfg;
  cfg.Baud = 9600;
  auto r = Print(cfg, "com:" + port, "zpl", "B:" + everyByte(4));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "");
  DCB after = commState(port);
  EXPECT_EQ(after.BaudRate, 9600u);
  EXPECT_EQ(after.ByteSize, 8);
  EXPECT_EQ(after.Parity, NOPARITY);
  EXPECT_EQ(after.StopBits, ONESTOPBIT);
  DCB a = withoutLine(before), b = withoutLine(after);
  EXPECT_EQ(memcmp(&a, &b, sizeof a), 0) << "fields other than speed and framing changed";
}

TEST(ComPort, PortThatTakesNothingMore) {
  std::string port = getEnv("DORVANELLE_TEST_COM_STUCK");
  if (port.empty()) GTEST_SKIP() << "no stuck serial port for this run";
  auto r = writeDevice("\\\\.\\" + port, everyByte(4096), 9600, 1000ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "принтер не принимает данные");
}

}  // namespace
}  // namespace dv
