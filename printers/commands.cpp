/*
 * Writes the discovered printers to standard output in padded columns, with long identifiers left
 * uncut.
 */
#include "printers/commands.h"

#include "base/console.h"
#include "base/format.h"
#include "printers/printers.h"

namespace dv {

void cmdList(Config& cfg, Args) {
  for (const PrinterInfo& p : Discover(cfg))
    writeStdout(format("%-50s %-8s %s\n", p.ID, p.Kind, p.Name));
}

}  // namespace dv
