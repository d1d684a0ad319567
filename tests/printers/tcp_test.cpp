// The network transport against a printer on 127.0.0.1 (loopback.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "loopback.h"
#include "pieces.h"
#include "printers/printers.h"
#include "printers/tcp_conn.h"
#include "printers/transport.h"

namespace dv {
namespace {

using testing::LoopbackPrinter;
using Mode = LoopbackPrinter::Mode;
using namespace std::chrono_literals;

const std::string kQuery = "\x1b!?";

// Printer data with every byte value in it, the query's bytes included.
std::string labelData(size_t size) {
  std::string d = "SIZE 58 mm,40 mm\r\nGAP 2 mm,0\r\nCLS\r\nBITMAP 0,0,2,2,0,";
  for (size_t i = 0; d.size() < size; ++i) d += static_cast<char>((i * 7 + i / 256) & 0xFF);
  d += "\r\nPRINT 1\r\n";
  return d;
}

TEST(Tcp, TsplStatusAnswers) {
  struct Case {
    uint8_t byte;
    const char* status;
  } cases[] = {
      {0x00, "ready"},
      {0x05, "head open, out of paper"},
      {0x11, "head open, pause"},
      {0xFF,
       "head open, paper jam, out of paper, out of ribbon, pause, printing, cover open, "
       "other error"},
  };
  Config cfg;
  std::string data = labelData(300000);
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.byte));
    LoopbackPrinter printer(Mode::Answer, c.byte);
    ASSERT_TRUE(printer.listening());
    auto r = Print(cfg, printer.id(), "tspl", data);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.status);
    // The data unchanged, then the three bytes of the status request.
    std::string got = printer.received();
    EXPECT_EQ(got.size(), data.size() + 3);
    EXPECT_TRUE(got == data + kQuery);
  }
}

// How much the printer has taken, as it grows: in pieces, up to the whole.
TEST(Tcp, TakenBytesRiseToTheWhole) {
  Config cfg;
  std::string data = labelData(300000);
  LoopbackPrinter printer(Mode::Answer);
  std::vector<size_t> taken;
  auto r = Print(cfg, printer.id(), "tspl", data, {}, [&](size_t n) { taken.push_back(n); });
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_GT(taken.size(), 2u);
  for (size_t i = 1; i < taken.size(); i++) EXPECT_GT(taken[i], taken[i - 1]);
  EXPECT_EQ(taken.back(), data.size());
  EXPECT_TRUE(printer.received() == data + kQuery);
}

TEST(Tcp, OtherLanguagesSendOnlyTheData) {
  Config cfg;
  std::string data = "^XA^FO20,20^FDDorvanelle^FS^XZ" + labelData(5000);
  for (const char* format : {"zpl", "TSPL", "", "escpos"}) {
    SCOPED_TRACE(format);
    LoopbackPrinter printer(Mode::Answer, 0x00);
    auto r = Print(cfg, printer.id(), format, data);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, "");
    EXPECT_TRUE(printer.received() == data);
  }
}

TEST(Tcp, EmptyDataStillAsksForTheStatus) {
  LoopbackPrinter printer(Mode::Answer, 0x10);
  auto r = Print(Config{}, printer.id(), "tspl", "");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "pause");
  EXPECT_EQ(printer.received(), kQuery);
}

TEST(Tcp, MutePrinterStillCountsAsPrinted) {
  // The real limits: the wait for the status answer ends after a second.
  LoopbackPrinter printer(Mode::Mute);
  std::string data = labelData(2000);
  auto r = Print(Config{}, printer.id(), "tspl", data);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "");
  EXPECT_TRUE(printer.received() == data + kQuery);
}

// Data made as it goes out: one connection, the pieces in order, the status
// query after the last; data that stops ends the print after the pieces
// before it, with no query and the data's error.
TEST(Tcp, DataMadeAsItGoes) {
  const Error stop("страница 3 PDF не нарисовалась");
  for (bool stops : {false, true}) {
    SCOPED_TRACE(stops ? "stops" : "whole");
    testing::Pieces data({labelData(100000), "PRINT 1\r\n", labelData(70000)},
                         stops ? std::optional(stop) : std::nullopt);
    LoopbackPrinter printer(Mode::Answer, 0);
    std::vector<size_t> taken;
    bool delivered = false;
    auto r = Print(
        Config{}, printer.id(), "tspl", data, [&] { delivered = true; },
        [&](size_t n) { taken.push_back(n); });
    std::string got = printer.received();
    if (stops) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), stop.message());
      EXPECT_TRUE(got == data.whole());
    } else {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, "ready");
      EXPECT_TRUE(got == data.whole() + kQuery);
    }
    EXPECT_EQ(delivered, !stops);
    ASSERT_FALSE(taken.empty());
    EXPECT_TRUE(std::is_sorted(taken.begin(), taken.end()));
    EXPECT_EQ(taken.back(), data.whole().size());
  }
}

TEST(Tcp, PrinterThatClosesAfterTheData) {
  std::string data = labelData(4000);
  LoopbackPrinter printer(Mode::CloseAfter, 0, data.size());
  auto r = printTCP("127.0.0.1:" + std::to_string(printer.port()), "tspl", data);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "");
  EXPECT_TRUE(printer.received() == data);
}

TEST(Tcp, PrinterThatClosesInTheMiddleFailsThePrint) {
  // Far more than the socket buffers hold: the send must meet the closed end.
  std::string data = labelData(64 << 20);
  LoopbackPrinter printer(Mode::CloseAfter, 0, 1000);
  auto r = printTCP("127.0.0.1:" + std::to_string(printer.port()), "tspl", data);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("отправка на принтер 127.0.0.1:"))
      << r.error().message();
  EXPECT_EQ(printer.received().size(), 1000u);
}

TEST(Tcp, PrinterThatStopsTakingDataFailsAfterTheStallLimit) {
  // Far more than the socket buffers hold, so the write meets the stopped printer.
  std::string data = labelData(64 << 20);
  struct Case {
    const char* name;
    Mode mode;
    size_t takes;
  } cases[] = {{"takes nothing", Mode::NoRead, 0}, {"stops after 1 MiB", Mode::StopAfter, 1 << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackPrinter printer(c.mode, 0, c.takes);
    TcpLimits limits;
    limits.stall = 300ms;
    auto r = printTCP("127.0.0.1:" + std::to_string(printer.port()), "tspl", data, limits);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "отправка на принтер 127.0.0.1:" + std::to_string(printer.port()) +
                  ": принтер не принял данные вовремя");
  }
}

TEST(Tcp, SlowPrinterGetsAJobThatOutlastsTheStallLimit) {
  // 16 KiB every 10 ms: the whole write takes several stall limits, and no
  // pause of the printer is as long as one.
  std::string data = labelData(2 << 20);
  LoopbackPrinter printer(Mode::Slow, 0x20, 16 << 10);
  TcpLimits limits;
  limits.stall = 300ms;
  auto started = std::chrono::steady_clock::now();
  auto r = printTCP("127.0.0.1:" + std::to_string(printer.port()), "tspl", data, limits);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "printing");
  EXPECT_TRUE(printer.received() == data + kQuery);
  // Otherwise the socket buffers took it all and the case shows nothing.
  EXPECT_GT(took, 3 * limits.stall);
}

TEST(Tcp, RefusedConnection) {
  uint16_t port = testing::closedPort();
  auto r = Print(Config{}, "tcp:127.0.0.1:" + std::to_string(port), "tspl", "PRINT 1\r\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "нет связи с принтером 127.0.0.1:" + std::to_string(port) + ": в соединении отказано");
}

TEST(Tcp, ConnectTimeOut) {
  // A listener that never accepts: once its queue is full, new connections
  // get no answer and the connect time-out ends the wait.
  uint16_t port = 0;
  intptr_t listener = testing::listenLoopback(0, &port);
  ASSERT_GE(listener, 0);
  std::string address = "127.0.0.1:" + std::to_string(port);
  std::vector<TcpConn> held;
  std::optional<Error> timedOut;
  for (int i = 0; i < 64 && !timedOut; ++i) {
    auto c = TcpConn::dial(address, 300ms);
    if (c)
      held.push_back(std::move(*c));
    else
      timedOut = c.error();
  }
  if (!timedOut) {
    testing::closeSocket(listener);
    GTEST_SKIP() << "this system queues every connection";
  }
  EXPECT_EQ(timedOut->message(), "нет связи с принтером " + address + ": нет ответа за 0.3 с");

  // The queue is still full: the print fails the same way, within its own limit.
  TcpLimits limits;
  limits.connect = 300ms;
  auto r = printTCP(address, "tspl", "PRINT 1\r\n", limits);
  testing::closeSocket(listener);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "нет связи с принтером " + address + ": нет ответа за 0.3 с");
}

TEST(Tcp, DefaultPortIs9100) {
  intptr_t listener = testing::listenLoopbackOn(9100);
  if (listener < 0) GTEST_SKIP() << "port 9100 is taken on this machine";
  LoopbackPrinter printer(Mode::Answer, 0x00, 0, listener);
  auto r = Print(Config{}, "tcp:127.0.0.1", "tspl", "PRINT 1\r\n");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, "ready");
  EXPECT_EQ(printer.received(), "PRINT 1\r\n" + kQuery);
}

TEST(Tcp, Addresses) {
  struct Case {
    const char* address;
    const char* host;
    const char* port;
  } cases[] = {
      {"192.168.1.50", "192.168.1.50", "9100"},
      {"192.168.1.50:6101", "192.168.1.50", "6101"},
      {"printer.local:515", "printer.local", "515"},
      {"[::1]:9100", "::1", "9100"},
      {"[fe80::1]", "fe80::1", "9100"},
      {"fe80::1", nullptr, nullptr},
      {"10.0.0.7:", nullptr, nullptr},
      {":9100", nullptr, nullptr},
      {"[::1", nullptr, nullptr},
      {"[::1]x", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    auto hp = splitHostPort(c.address, "9100");
    if (!c.host) {
      ASSERT_FALSE(hp) << c.address;
      EXPECT_EQ(hp.error().message(), std::string("неверный адрес принтера \"") + c.address + "\"");
      continue;
    }
    ASSERT_TRUE(hp) << c.address;
    EXPECT_EQ(hp->first, c.host);
    EXPECT_EQ(hp->second, c.port);
  }
}

}  // namespace
}  // namespace dv
