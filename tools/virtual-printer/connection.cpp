/*
 * Splits one socket's byte stream into commands and logs the labels they print. Received bytes go
 * to a raw file and into a buffer, from which run() hands each command to the TSPL or ZPL
 * interpreter, or to the ESC handler, by its first byte. Labels passed to printed() wait until the
 * length of their command is known and are then logged. finish() drains the buffer and writes the
 * connection's summary.
 */
#include "connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "commands.h"

namespace vprinter {

namespace {

constexpr size_t kMaxProblems = 100;

void addOnce(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

nlohmann::ordered_json orNull(const std::optional<double>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

Connection::Connection(int fd, Output& out, const PrinterOptions& options)
    : fd_(fd),
      number_(out.nextConnection()),
      out_(out),
      options_(options),
      tspl_(*this, options.dpi),
      zpl_(*this, options.dpi) {
  raw_ = std::fopen(out_.rawPath(number_).c_str(), "wb");
  if (!raw_) problem("сырые байты не записываются: " + out_.rawPath(number_).string());
}

// finish() comes first because the last run may still answer a status request on fd_.
Connection::~Connection() {
  finish();
  if (raw_) std::fclose(raw_);
  close(fd_);
}

void Connection::received(const char* data, size_t size) {
  if (raw_) {
    std::fwrite(data, 1, size, raw_);
    std::fflush(raw_);
  }
  buffer_.append(data, size);
  run(false);
}

// Each step returns the bytes it used, and 0 stops the loop with the rest kept for the next call.
// The views passed on point into buffer_, so it is trimmed only after the loop.
void Connection::run(bool atEnd) {
  size_t pos = 0;
  for (;;) {
    // Blank space between commands means nothing to either language.
    while (pos < buffer_.size() && (buffer_[pos] == '\r' || buffer_[pos] == '\n' ||
                                    buffer_[pos] == ' ' || buffer_[pos] == '\t'))
      ++pos;
    if (pos >= buffer_.size()) break;
    std::string_view in(buffer_.data() + pos, buffer_.size() - pos);
    size_t used;
    if (in[0] == '\x1b')
      used = immediate(in, atEnd);
    else if (in[0] == '^' || in[0] == '~')
      used = zpl_.step(in, atEnd);
    else
      used = tspl_.step(in, atEnd);
    if (used == 0) break;
    pos += used;
    // A label's bytes run to the end of the command that printed it.
    for (PrintedLabel& label : pending_) log(label, consumed_ + long(pos));
    pending_.clear();
  }
  buffer_.erase(0, pos);
  consumed_ += long(pos);
}

// ESC ! c: commands a TSPL printer carries out as soon as they arrive.
size_t Connection::immediate(std::string_view in, bool atEnd) {
  if (in.size() < 3) {
    // The sequence may be split between two reads, so wait for its third byte unless the stream
    // has ended.
    if (!atEnd) return 0;
    unknown("ESC " + printable(in.substr(1)));
    return in.size();
  }
  if (in[1] == '!' && in[2] == '?') {
    ++statusRequests_;
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end the
    // process; only a byte actually sent counts as an answer.
    if (options_.status && send(fd_, &*options_.status, 1, MSG_NOSIGNAL) == 1) ++statusAnswers_;
  } else {
    unknown("ESC " + printable(in.substr(1, 2)));
  }
  return 3;
}

void Connection::printed(PrintedLabel label) { pending_.push_back(std::move(label)); }

void Connection::log(const PrintedLabel& label, long end) {
  std::string file;
  int n = out_.writeLabel(label.image, file);
  // Reported before the line is built, so the failure appears among this label's own problems.
  if (n == 0) problem("картинка этикетки не записана");
  ++labels_;
  nlohmann::ordered_json line = {
      {"event", "label"},
      {"label", n},
      {"file", n ? nlohmann::ordered_json(file) : nlohmann::ordered_json(nullptr)},
      {"connection", number_},
      {"language", label.language},
      {"width_mm", orNull(label.widthMM)},
      {"height_mm", orNull(label.heightMM)},
      {"gap_mm", orNull(label.gapMM)},
      {"width_dots", label.image.w},
      {"height_dots", label.image.h},
      {"dpi", options_.dpi},
      {"size_from", label.sizeFromData ? "data" : "drawing"},
      {"turned", label.turned},
      {"mirrored", label.mirrored},
      {"copies", label.copies},
      {"bytes", end - labelStart_},
      {"black_dots", label.image.blackDots()},
      {"clipped", label.clipped},
      {"unknown", unknownLabel_},
      {"problems", problemsLabel_},
      {"time", nowText()},
  };
  out_.log(line);
  // The next label counts from here, so a second label from the same command logs 0 bytes.
  labelStart_ = end;
  unknownLabel_.clear();
  problemsLabel_.clear();
}

void Connection::unknown(std::string command) {
  addOnce(unknownAll_, command);
  addOnce(unknownLabel_, command);
}

void Connection::problem(std::string text) {
  // The two lists fill separately: once the connection's is full, later labels still log their own
  // problems.
  if (problemsAll_.size() < kMaxProblems) problemsAll_.push_back(text);
  if (problemsLabel_.size() < kMaxProblems) problemsLabel_.push_back(std::move(text));
}

void Connection::finish() {
  if (finished_) return;
  // Set before the work so that the destructor's call does nothing after an earlier finish().
  finished_ = true;
  // Must precede the checks below, since the leftover bytes can still print a label.
  run(true);
  if (tspl_.unprinted()) problem("нарисовано после последнего PRINT — не напечатано");
  if (zpl_.unprinted()) problem("^XA без ^XZ — этикетка не напечатана");
  out_.log({
      {"event", "connection"},
      {"connection", number_},
      {"raw", out_.rawPath(number_).filename().string()},
      {"bytes", consumed_},
      {"labels", labels_},
      {"status_requests", statusRequests_},
      {"status_answers", statusAnswers_},
      {"unknown", unknownAll_},
      {"problems", problemsAll_},
      {"time", nowText()},
  });
}

}  // namespace vprinter
