// The diagnostic report of the printing state ("Помочь с печатью"): sent to the
// server when the agent is paired, else saved as a zip file on the Desktop.
// Neither ever holds the agent's token or the chat token, and the user's home
// folder is replaced by "~" in every text.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/multipart.h"
#include "base/timefmt.h"
#include "core/config.h"
#include "drop/target.h"
#include "printers/printers.h"

namespace dv {

struct DiagReport {
  std::string json;  // the report, compact, keys in ascending order
  std::string summary;
  std::string fileName;  // the last dropped file's name as stored
  std::string fileData;  // its bytes; empty when there is none
};

DiagReport buildDiag(const Config& cfg, const std::vector<PrinterInfo>& printers);

// The one-line summary: version and system, the printer for dropped files,
// the last print. `history` is the history excerpt, oldest first.
std::string diagSummary(std::string_view os, const TargetChoice& choice, std::string_view title,
                        const std::vector<std::string>& history);

// `text` with the user's home folder (as is, with doubled backslashes, with
// slashes) replaced by "~"; unchanged when the home folder is shorter than 4.
std::string scrubHome(std::string_view text);
std::string scrubHomeOf(std::string_view text, std::string_view home);
// The end of agent.log: at most `bytes`, from the first whole line, valid UTF-8, scrubbed.
std::string logTail(uint64_t bytes);
// Invalid UTF-8 sequences become "?".
std::string validUtf8Text(std::string_view text);

Result<MultipartBody> diagBody(const DiagReport& report);
// report.json (indented) and, when there are contents, "label-" + the file's base name.
Result<std::string> diagZip(const DiagReport& report, const LocalTime& when);

// The outcomes, each one sentence for the drop status line.
std::string sendDiag(const Config& cfg, const std::vector<PrinterInfo>& printers);
Result<std::filesystem::path> saveDiagZip(const Config& cfg,
                                          const std::vector<PrinterInfo>& printers,
                                          const std::filesystem::path& folder, SystemTime when);
// How the support contact's chat is opened; empty: openURL.
using LinkOpener = std::function<bool(std::string_view url)>;
std::string diagOffline(const Config& cfg, const std::vector<PrinterInfo>& printers,
                        const LinkOpener& open = {});
// sendDiag when the agent holds a token, else diagOffline.
std::string helpNow(const Config& cfg, const std::vector<PrinterInfo>& printers,
                    const LinkOpener& open = {});

// The help flow's first status text, shown while the report is under way.
std::string helpStartText(bool paired);
// helpNow for the help flow's own thread: a failure escaping it (an exception)
// is logged and answered like a lost connection.
std::string helpGuarded(const Config& cfg, const std::vector<PrinterInfo>& printers);

// The zip file's name for a moment: "Dorvanelle разбор печати 2026-12-31 09-05-00.zip".
std::string diagZipName(const LocalTime& t);

}  // namespace dv
