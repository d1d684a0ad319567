// One client connection: keeps its bytes, feeds them command by command to the
// printer languages, answers the TSPL status request, and logs what came out.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "label.h"
#include "output.h"
#include "tspl.h"
#include "zpl.h"

namespace vprinter {

struct PrinterOptions {
  int dpi = 203;
  std::optional<uint8_t> status = uint8_t{0};  // none: the printer never answers
};

class Connection : private LabelSink {
 public:
  Connection(int fd, Output& out, const PrinterOptions& options);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return fd_; }
  void received(const char* data, size_t size);
  // The client closed or the printer stops: carry out what is left and log the connection.
  void finish();

 private:
  void run(bool atEnd);
  size_t immediate(std::string_view in, bool atEnd);
  void log(const PrintedLabel& label, long end);
  void printed(PrintedLabel label) override;
  void unknown(std::string command) override;
  void problem(std::string text) override;

  int fd_;
  int number_;
  Output& out_;
  PrinterOptions options_;
  std::FILE* raw_ = nullptr;
  std::string buffer_;                 // received bytes not yet carried out
  std::vector<PrintedLabel> pending_;  // printed by the command being carried out
  long consumed_ = 0;                  // bytes carried out so far
  long labelStart_ = 0;                // where the bytes of the next label begin
  Tspl tspl_;
  Zpl zpl_;
  int labels_ = 0;
  int statusRequests_ = 0;
  int statusAnswers_ = 0;
  std::vector<std::string> unknownAll_, unknownLabel_, problemsAll_, problemsLabel_;
  bool finished_ = false;
};

}  // namespace vprinter
