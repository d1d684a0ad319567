// How much of a server answer's lists the agent keeps. A list past its cap is
// cut to its first items; the first cut of each list in a process is logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dv {

inline constexpr size_t kMaxFeatures = 64;
inline constexpr size_t kMaxPrinterSettings = 1000;  // printers of one account
inline constexpr size_t kMaxNotices = 100;

// The most of an answer body `call` reads for the request to `path`: what the
// endpoint can carry, with room to spare. Only a poll answer holds a job's
// data; a pass, a notice list or a manifest is small, and an answer past its
// limit fails before it costs the agent its size a few times over.
uint64_t answerLimit(std::string_view path);

// Logs "ответ сервера: в списке %s %d элементов, беру первые %d" the first
// time `list` was cut in this process.
void noteListCut(std::string_view list, size_t count, size_t cap);

}  // namespace dv
