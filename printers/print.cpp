// Print: the one way printer data leaves the program. Dispatch on the kind of
// the identifier, the network transport and its TSPL status query.
#include <algorithm>
#include <array>

#include "base/format.h"
#include "printers/printers.h"
#include "printers/tcp_conn.h"
#include "printers/transport.h"

namespace dv {

Result<std::string> Print(const Config& cfg, std::string_view printer, std::string_view format,
                          std::string_view data, const Delivered& delivered, const Taken& taken) {
  wholeData whole(data);
  return Print(cfg, printer, format, whole, delivered, taken);
}

Result<std::string> Print(const Config& cfg, std::string_view printer, std::string_view format,
                          printStream& data, const Delivered& delivered, const Taken& taken) {
  // The first colon splits kind from address and later ones stay in the address: "tcp:host:9101"
  // gives "tcp" and "host:9101". An identifier without a colon fails before anything is opened.
  size_t colon = printer.find(':');
  if (colon == std::string_view::npos) return fail(errorf("непонятный принтер %q", printer));
  std::string_view kind = printer.substr(0, colon);
  std::string_view address = printer.substr(colon + 1);
  // The tcp branch hands `delivered` down because it has to run before the status read; for the
  // local kinds it runs here, once printLocal has succeeded.
  if (kind == "tcp") return printTCP(address, format, data, {}, delivered, taken);
  if (kind == "com" || kind == "usb" || kind == "spool" || kind == "dev") {
    auto r = printLocal(cfg, kind, address, format, data, taken);
    if (r && delivered) delivered();
    return r;
  }
  return fail(errorf("агент не умеет печатать на %q", kind));
}

// Pulls pieces until an empty one, which ends the job as a success, so a stream must not give an
// empty piece midway. The writer also gets the number of bytes in the pieces before this one. The
// first error, from the stream or the writer, stops the loop.
Result<> writePieces(printStream& data, const PieceWriter& write) {
  for (size_t sent = 0;;) {
    auto piece = data.next();
    if (!piece) return fail(piece.error());
    if (piece->empty()) return ok();
    if (auto w = write(*piece, sent); !w) return fail(w.error());
    // Added only after the whole piece is written, and before next() makes the view invalid.
    sent += piece->size();
  }
}

Result<std::string> printTCP(std::string_view address, std::string_view format,
                             std::string_view data, const TcpLimits& limits,
                             const Delivered& delivered, const Taken& taken) {
  wholeData whole(data);
  return printTCP(address, format, whole, limits, delivered, taken);
}

Result<std::string> printTCP(std::string_view address, std::string_view format, printStream& data,
                             const TcpLimits& limits, const Delivered& delivered,
                             const Taken& taken) {
  std::string target(address);
  // A bare host gets the raw printing port: "host" becomes "host:9100", while "host:9101" stays as
  // it is.
  if (target.find(':') == std::string::npos) target += ":9100";
  auto conn = TcpConn::dial(target, limits.connect);
  if (!conn) return fail(conn.error());
  conn->setWriteStall(limits.stall);
  // In pieces, so that a long job can show how far the printer has got.
  constexpr size_t kPiece = 64 << 10;
  // Each piece is cut again into writes of at most 64 KiB, and `taken` gets the running total of
  // the job. With 1000 bytes sent before, a piece of 150000 reports 66536, 132072 and 151000.
  auto sent = writePieces(data, [&](std::string_view piece, size_t before) -> Result<> {
    for (size_t done = 0; done < piece.size();) {
      size_t n = std::min(kPiece, piece.size() - done);
      if (auto w = conn->write(piece.substr(done, n)); !w) return fail(w.error());
      done += n;
      if (taken) taken(before + done);
    }
    return ok();
  });
  if (!sent) {
    // What went out are whole labels: the printer prints them.
    conn->close();
    return fail(sent.error());
  }
  // The data has gone out: whatever the status query gives, the print is sent.
  if (delivered) delivered();
  // The query needs the connection still open, so the close comes after it. It gives plain text
  // and no error, so a silent printer cannot turn a sent job into a failed one.
  std::string status = queryStatus(*conn, format, limits.status);
  conn->close();
  return status;
}

// An empty answer stands for every case without a status: another format, a failed write, a failed
// read or no byte by the deadline.
std::string queryStatus(rw& conn, std::string_view format, std::chrono::milliseconds wait) {
  if (format != "tspl") return "";
  // ESC ! ? : the TSPL immediate status request, answered with one byte.
  if (!conn.write("\x1b!?")) return "";
  conn.setReadDeadline(std::chrono::steady_clock::now() + wait);
  char b = 0;
  auto got = conn.read(&b, 1);
  if (!got || *got != 1) return "";
  return tsplStatus(static_cast<uint8_t>(b));
}

// The position in `names` is the bit number, so the order must not change: 0x05 has bits 0 and 2
// set and gives "head open, out of paper". The eight names cover the whole byte, so a nonzero
// status always gives some text.
std::string tsplStatus(uint8_t status) {
  static constexpr std::array<std::string_view, 8> names = {
      "head open", "paper jam", "out of paper", "out of ribbon",
      "pause",     "printing",  "cover open",   "other error"};
  if (status == 0) return "ready";
  std::string text;
  for (size_t bit = 0; bit < names.size(); ++bit) {
    if (!(status & (1u << bit))) continue;
    if (!text.empty()) text += ", ";
    text += names[bit];
  }
  return text;
}

// Splits at the same ", " that tsplStatus joins with and translates word by word. A word missing
// from the table passes through unchanged, so a name changed in tsplStatus has to change here too.
std::string statusForUser(std::string_view status) {
  // The server gets the words as the printer gave them; a person reads them in Russian.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> words = {{
      {"ready", "готов"},
      {"head open", "открыта головка"},
      {"paper jam", "замялась бумага"},
      {"out of paper", "кончились этикетки"},
      {"out of ribbon", "кончилась лента"},
      {"pause", "на паузе"},
      {"printing", "печатает"},
      {"cover open", "открыта крышка"},
      {"other error", "другая ошибка"},
      {"spooler: printed", "очередь Windows напечатала"},
  }};
  if (status.empty()) return "состояние не сообщил";
  std::string out;
  while (!status.empty()) {
    size_t comma = status.find(", ");
    std::string_view word = status.substr(0, comma);
    std::string said(word);
    for (auto [english, russian] : words)
      if (word == english) said = russian;
    if (!out.empty()) out += ", ";
    out += said;
    // Without a further comma, `word` was the whole rest and the empty view ends the loop;
    // otherwise the two characters of the separator are skipped.
    status = comma == std::string_view::npos ? std::string_view() : status.substr(comma + 2);
  }
  return out;
}

}  // namespace dv
