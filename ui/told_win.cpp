// A balloon once for each text to be told, as soon as there is somewhere to show it.
#include <windows.h>

#include "core/told.h"
#include "ui/window.h"
#include "ui/window_win.h"

namespace dv {

void balloonTold() {
  if (!ui.hwnd || (!ui.trayOn && ui.mode != kShowTaskbar)) return;
  for (const Told& t : takeForBalloon()) balloon("Dorvanelle", t.text, "told", "");
}

}  // namespace dv
