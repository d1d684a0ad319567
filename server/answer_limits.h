// How much of a server answer's lists the agent keeps. A list past its cap is
// cut to its first items; the first cut of each list in a process is logged.
#pragma once

#include <cstddef>
#include <string_view>

namespace dv {

inline constexpr size_t kMaxFeatures = 64;
inline constexpr size_t kMaxPrinterSettings = 1000;  // printers of one account
inline constexpr size_t kMaxNotices = 100;

// Logs "ответ сервера: в списке %s %d элементов, беру первые %d" the first
// time `list` was cut in this process.
void noteListCut(std::string_view list, size_t count, size_t cap);

}  // namespace dv
