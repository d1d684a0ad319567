/*
 * Runs the two command words: one pairs the agent, the other prints a test label straight to a
 * named printer. Both count on fatalf not returning, since the lines after each check use the
 * argument or result without testing it again.
 */
#include "server/commands.h"

#include <chrono>

#include "base/console.h"
#include "base/format.h"
#include "core/log.h"
#include "printers/printers.h"
#include "server/pairing.h"
#include "server/test_print.h"

namespace dv {

void cmdPair(Config& cfg, Args args) {
  if (args.empty()) fatalf("Dorvanelle pair КОД");
  // Sent exactly as typed: the window's corrections are for the window.
  if (auto r = pair(cfg, args[0]); !r) fatalf("привязка не удалась: %v", r.error());
  printLine({"Готово: помощник привязан. Запустите его — печать пойдёт сама."});
}

void cmdTest(Config& cfg, Args args) {
  if (args.empty())
    fatalf("Dorvanelle test ID-принтера [ШxВ] (ID — из Dorvanelle list, размер в мм)");
  const std::string& printer = args[0];
  // With no size argument an empty view goes in, and testSize reports where its choice came from.
  auto choice =
      testSize(cfg, printer, args.size() > 1 ? std::string_view(args[1]) : std::string_view());
  if (!choice) fatalf("%s", choice.error().message());
  const LabelSize& s = choice->size;
  // Shown before printing, so the size is known even if the print fails.
  writeStdout(format("Этикетка %gx%g мм (%s).\n", s.W, s.H, choice->source));
  std::string data = testLabel(testTitle(std::chrono::system_clock::now()), s.W, s.H, s.Gap);
  // One-shot and watched by the user: no printer lock.
  auto status = Print(cfg, printer, "tspl", data);
  if (!status) fatalf("не напечаталось: %v", status.error());
  printLine({"Отправлено. Принтер:", statusForUser(*status)});
}

}  // namespace dv
