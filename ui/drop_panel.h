// The drop panel of the window: the parts that do not touch a control, shared
// by the window code and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dv {

struct LabelPreset {
  double w, h;
};
// The sizes offered in the size list, in this order.
inline constexpr LabelPreset labelPresets[] = {{58, 40}, {58, 30}, {75, 120}, {100, 150}, {43, 25}};

struct LangChoice {
  std::string_view shown;
  std::string_view protocol;  // empty: "Авто"
};
inline constexpr LangChoice langChoices[] = {{"Авто", ""}, {"TSPL", "tspl"}, {"ZPL", "zpl"}};

// The text a second process handed over with WM_COPYDATA, when the record is
// one of ours: the tag exactly, 1 to 4096 bytes at a real address. Bytes that
// are not UTF-8 become "?".
std::optional<std::string> acceptDropText(uint64_t tag, const void* data, size_t size);

// "Печатаю «a.pdf»…", or with "файл 2 из 3" for a batch; while a file of
// several labels goes to the printer, with "этикетка 120 из 1000" as well.
std::string dropProgressText(size_t index, size_t count, std::string_view name, size_t label = 0,
                             size_t labels = 0);

// The status line for a chosen printer that is not connected now.
std::string notConnectedLine(std::string_view title);

// Messages of the panel.
inline constexpr std::string_view kDropBusyText =
    "Ещё печатаю прошлые файлы. Перетащите эти, когда закончу.";
inline constexpr std::string_view kSizeNotUnderstood =
    "Размер не понял: нужно ширина×высота в мм, например 58×40.";
inline constexpr std::string_view kSizeOutOfRange =
    "Размер вне пределов: ширина от 10 до 120 мм, высота от 10 до 300 мм.";
inline constexpr std::string_view kDropStopped =
    "Печать остановилась. Нажмите «Помочь с печатью», разберёмся.";

}  // namespace dv
