// The drop panel of the window: the printer and label settings for dropped
// files, the files dropped on the window, the summary handed over by a second
// process. Runs on the window thread; only the batch worker has its own.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <thread>

#include "base/files.h"
#include "base/format.h"
#include "base/utf.h"
#include "core/log.h"
#include "drop/print_dropped.h"
#include "drop/printer_settings.h"
#include "drop/summary.h"
#include "drop/target.h"
#include "server/test_print.h"
#include "ui/drop_panel.h"
#include "ui/drop_text.h"
#include "ui/status.h"
#include "ui/window_win.h"

namespace dv {

namespace {

// Shows the target's size, flip and language on the controls and decides which of them the user
// may change. Settings from the server replace the local ones, except that the local language
// stays when the server names none.
void refreshLabel(bool choiceFailed, const PrinterSettingsMap& local, const dropTarget& target) {
  PrinterSettings shown = localSettingsOf(local, target.Printer);
  std::string lang = langOf(shown.Protocol);
  std::string serverLang = langOf(target.Settings.Protocol);
  if (target.Source == "server") {
    shown = target.Settings;
    if (!serverLang.empty()) lang = serverLang;
  }
  // Everything the controls show goes into one key, so a refresh that changes nothing does not
  // touch them. Clearing ctlKey forces them to be written again.
  std::string key = target.Printer + '\x01' + target.Source + '\x01' + sizeText(shown.W, shown.H) +
                    '\x01' + (shown.Flip ? "1" : "0") + '\x01' + lang + '\x01' +
                    (choiceFailed ? "1" : "0");
  if (key == dropPanel.ctlKey) return;
  dropPanel.ctlKey = key;
  // The field is left alone while the user is typing in it; CBN_KILLFOCUS in comboEvent brings it
  // up to date later.
  if (!dropPanel.sizeEditing) setText(dropPanel.sizeCombo, sizeText(shown.W, shown.H));
  SendMessageW(dropPanel.flipBox, BM_SETCHECK, shown.Flip ? BST_CHECKED : BST_UNCHECKED, 0);
  // Entry 0 is the automatic choice and also stands for a language that is not in langChoices.
  int pick = 0;
  for (int i = 0; i < static_cast<int>(std::size(langChoices)); ++i)
    if (langChoices[i].protocol == lang) pick = i;
  SendMessageW(dropPanel.protoCombo, CB_SETCURSEL, pick, 0);
  bool local_ = !choiceFailed && target.Source == "local";
  EnableWindow(dropPanel.sizeCombo, local_);
  EnableWindow(dropPanel.flipBox, local_);
  // The language can be changed even under server settings when the server gives none, since the
  // local one is then in use.
  EnableWindow(dropPanel.protoCombo,
               !choiceFailed && (target.Source == "local" || serverLang.empty()));
}

// Applies a change to the panel's own settings of the printer that dropped
// files go to now, whoever picked that printer.
void changeLocal(const std::function<void(PrinterSettings&)>& change) {
  TargetChoice choice = currentTarget();
  if (choice.error) return setDropText(choice.error->message(), 0);
  const std::string& printer = choice.target.Printer;
  // The change is made on a copy of the freshly loaded settings, so the fields it does not set
  // keep their saved values.
  PrinterSettings current = localSettingsOf(loadDropConf().Local, printer);
  PrinterSettings next = current;
  change(next);
  // Leaving the size field without a new size ends here: nothing is saved and the status line
  // keeps its message.
  if (next == current) return;
  if (auto r = saveLocal(printer, next); !r) {
    logf("свои настройки принтера не сохранены: %v", r.error());
    return setDropText("Не сохранилось: " + sentence(r.error().message()), 0);
  }
  logf("свои настройки принтера %s: %s×%s мм, перевернуть %v, язык %q", printer,
       significantFloat(next.W), significantFloat(next.H), next.Flip, next.Protocol);
  // With the message emptied, refreshDrop can fall through to the lines of lower rank, such as the
  // target line.
  setDropText("", 0);
}

// With quiet set, text that is not yet a size is passed over without a complaint, as it may be
// half typed. The result tells whether the text was understood, not whether the size was saved.
bool applySize(const std::string& text, bool quiet) {
  std::optional<LabelSize> size = parseSize(text);
  if (!size) {
    if (!quiet) {
      // It stays until the size or the printer changes: a click on another
      // control does not wipe it before it was read.
      dropPanel.sizeProblem =
          std::string(sizeOutOfRange(text) ? kSizeOutOfRange : kSizeNotUnderstood);
      setDropText("", 0);
    }
    return false;
  }
  dropPanel.sizeProblem.clear();
  changeLocal([&](PrinterSettings& s) {
    s.W = size->W;
    s.H = size->H;
  });
  return true;
}

void printerPicked() {
  LRESULT index = SendMessageW(dropPanel.combo, CB_GETCURSEL, 0, 0);
  // ids matches the rows as the list was last filled, so the index is looked up there and not
  // among the printers connected now. With no selection the index is negative.
  if (index < 0 || static_cast<size_t>(index) >= dropPanel.ids.size()) return;
  const std::string id = dropPanel.ids[static_cast<size_t>(index)];
  if (auto r = saveDropChoice(id); !r)
    logf("выбор принтера для перетаскивания не сохранён: %v", r.error());
  logf("принтер для перетаскивания: %s", id);
  dropPanel.sizeProblem.clear();
  setDropText("", 0);
  // Makes refreshDrop fill the list again and select the printer that is really in force, also
  // when the choice could not be saved.
  dropPanel.key.clear();
  refreshDrop();
}

void tellIfHidden(const std::string& text) {
  if (!text.empty() && windowHidden()) balloon("Dorvanelle", text, "drop", "");
}

// The files and the folder written for one batch only.
void removeTemporary(const std::vector<std::string>& temporary) {
  for (const std::string& t : temporary) (void)removeFile(pathFromUtf8(t));
  // The files of a batch are taken to share the folder of the first one. remove deletes only an
  // empty folder, so one that still holds a file stays; the error code keeps a failure from
  // throwing.
  std::error_code ec;
  if (!temporary.empty()) std::filesystem::remove(pathFromUtf8(temporary[0]).parent_path(), ec);
}

// `temporary`: files written for this batch only (the contents of a mail
// attachment), removed once it has printed.
void printBatch(Config* cfg, std::vector<std::string> paths, std::vector<std::string> temporary) {
  // Runs on the worker thread and reports to the window through setDropText. Both handlers are
  // needed: an exception that left a detached thread would end the whole process.
  std::string text;
  try {
    auto progress = [](size_t index, size_t count, const std::string& name) {
      setDropText(dropProgressText(index, count, name), 0);
    };
    // The printer's progress through a long file, label by label.
    auto labels = [](size_t index, size_t count, const std::string& name, size_t label,
                     size_t total) {
      setDropText(dropProgressText(index, count, name, label, total), 0);
    };
    std::vector<dropResult> results = printDropped(*cfg, paths, "window", progress, labels);
    // The picture stays that of the last label sent; beside a batch of which
    // nothing printed it would look like one of its files.
    if (std::ranges::all_of(results, [](const dropResult& r) { return r.Err.has_value(); }))
      forgetLabel();
    text = dropSummary(results).text;
  } catch (const std::exception& e) {
    logf("печать перетаскиванием остановилась: %v", e.what());
    text = std::string(kDropStopped);
  } catch (...) {
    logf("печать перетаскиванием остановилась: %v", "непредвиденная ошибка");
    text = std::string(kDropStopped);
  }
  // The files are needed until printDropped has returned or thrown, so they are removed only here,
  // on both paths.
  removeTemporary(temporary);
  // Also after a failure: the panel takes files again.
  setDropText(text, kDropBatchEnded);
}

}  // namespace

void buildDrop(int top) {
  HFONT f = ui.font;
  dropPanel.hint = control(L"STATIC",
                           "Перетащите в это окно PDF или картинку этикетки, Dorvanelle напечатает "
                           "её без интернета.",
                           SS_NOPREFIX, 0, 20, top, 470, 38, f);
  dropPanel.printerCaption =
      control(L"STATIC", "Принтер:", SS_NOPREFIX, 0, 20, top + 48, 64, 20, f);
  // For a combo box the height of 240 includes the list when it is dropped down, not just the
  // closed field.
  dropPanel.combo = control(L"COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
                            kIdDropCombo, 86, top + 44, 244, 240, f);
  dropPanel.helpBtn = control(L"BUTTON", "Помочь с печатью", BS_PUSHBUTTON | WS_TABSTOP, kIdHelp,
                              340, top + 43, 140, 28, f);
  dropPanel.labelCaption = control(L"STATIC", "Этикетка:", SS_NOPREFIX, 0, 20, top + 84, 64, 20, f);
  dropPanel.sizeCombo =
      control(L"COMBOBOX", "", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP,
              kIdSizeCombo, 86, top + 80, 96, 200, f);
  // A picked entry is read back as text and goes through parseSize, so what sizeText writes here
  // must be readable there.
  for (const LabelPreset& p : labelPresets)
    SendMessageW(dropPanel.sizeCombo, CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(widen(sizeText(p.w, p.h)).c_str()));
  dropPanel.mmLabel = control(L"STATIC", "мм", SS_NOPREFIX, 0, 186, top + 84, 26, 20, f);
  dropPanel.flipBox = control(L"BUTTON", "Перевернуть", BS_AUTOCHECKBOX | WS_TABSTOP, kIdFlip, 216,
                              top + 82, 118, 22, f);
  dropPanel.langCaption = control(L"STATIC", "Язык:", SS_NOPREFIX, 0, 338, top + 84, 42, 20, f);
  dropPanel.protoCombo = control(L"COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
                                 kIdProtoCombo, 382, top + 80, 98, 120, f);
  // Rows must stay in the order of langChoices: refreshLabel and comboEvent use the row number as
  // an index into it, which a sorted list would break.
  for (const LangChoice& c : langChoices)
    SendMessageW(dropPanel.protoCombo, CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(widen(c.shown).c_str()));
  dropPanel.status = control(L"STATIC", "", SS_NOPREFIX, kIdDropStatus, 20, top + 116, 470, 40, f);
  buildLabelPicture();
  DragAcceptFiles(ui.hwnd, TRUE);
}

// Only notes which text is to go and when. The removal happens in the first refreshDrop after that
// time, so the text stays until one is called.
void dropTextFor(const std::string& text, DWORD ms) {
  dropPanel.fleeting = text;
  dropPanel.fleetingUntil = GetTickCount64() + ms;
}

// Brings the printer list, the label controls and the status line in step with the saved settings
// and the connected printers. It compares keys and texts first, so repeated calls cause no
// needless redrawing.
void refreshDrop() {
  dropConf conf = loadDropConf();
  TargetChoice choice = chooseTarget(loadPrinterSettings(), conf.Printer, conf.Local);
  const dropTarget& target = choice.target;
  // Idle serial ports after the printers, as line 2 counts them.
  std::vector<PrinterInfo> printers = printersInOrder(statusPrinterList(), target.Printer);
  dropPanel.chosen = target.Printer;

  std::vector<std::string> ids;
  for (const PrinterInfo& p : printers) ids.push_back(p.ID);
  std::vector<std::string> titles = printerTitles(printers);
  // A chosen printer that is away still gets a row of its own, otherwise the list would have
  // nothing to select for it.
  bool absent = !target.Printer.empty() && std::ranges::find(ids, target.Printer) == ids.end();
  if (absent) {
    ids.push_back(target.Printer);
    titles.push_back(printerTitle(target.Printer, "", "") + " — не подключён");
  }
  // The zero byte after each entry keeps different lists apart: without it the ids "ab", "c" and
  // "a", "bc" would give the same key.
  std::string key;
  for (const std::string& id : ids) key += id + '\0';
  key += '\x01';
  for (const std::string& t : titles) key += t + '\0';
  key += '\x01' + target.Printer;
  // A list the user has open is never changed under the mouse.
  if (key != dropPanel.key && !SendMessageW(dropPanel.combo, CB_GETDROPPEDSTATE, 0, 0)) {
    SendMessageW(dropPanel.combo, CB_RESETCONTENT, 0, 0);
    // Stays -1 when no row is the target, and CB_SETCURSEL then clears the selection.
    int selected = -1;
    for (size_t i = 0; i < titles.size(); ++i) {
      SendMessageW(dropPanel.combo, CB_ADDSTRING, 0,
                   reinterpret_cast<LPARAM>(widen(titles[i]).c_str()));
      if (ids[i] == target.Printer) selected = static_cast<int>(i);
    }
    SendMessageW(dropPanel.combo, CB_SETCURSEL, selected, 0);
    dropPanel.ids = ids;
    // Stored only together with a refill, so a change skipped because the list was open is picked
    // up by a later refresh.
    dropPanel.key = key;
  }

  refreshLabel(choice.error.has_value(), conf.Local, target);

  if (!dropPanel.fleeting.empty() && GetTickCount64() >= dropPanel.fleetingUntil) {
    // The text is cleared only if it is still the one dropTextFor noted; a newer message stays.
    if (currentDropText() == dropPanel.fleeting) storeDropText("");
    dropPanel.fleeting.clear();
  }
  // The first text that is not empty wins: the stored message, the size problem, the failed
  // choice, the absent printer, then the target line.
  std::string text = currentDropText();
  if (text.empty()) text = dropPanel.sizeProblem;
  if (text.empty() && choice.error) text = choice.error->message();
  // The settings are right, but labels go nowhere while the printer is away.
  if (text.empty() && absent) text = notConnectedLine(printerTitle(target.Printer, "", ""));
  if (text.empty()) text = targetLine(target);
  if (text == errNoDropPrinter.message()) text = "Выберите принтер.";
  if (text == dropPanel.lastText) return;
  setText(dropPanel.status, text);
  dropPanel.lastText = text;
  layoutWindow();  // the line may need another height
}

void comboEvent(int id, int code) {
  if (id == kIdDropCombo && code == CBN_SELCHANGE) return printerPicked();
  if (id == kIdSizeCombo) {
    switch (code) {
      case CBN_SELCHANGE: {
        // The edit field does not hold the new choice yet when CBN_SELCHANGE arrives, so the text
        // is taken from the list row.
        LRESULT index = SendMessageW(dropPanel.sizeCombo, CB_GETCURSEL, 0, 0);
        if (index >= 0)
          applySize(comboItemText(dropPanel.sizeCombo, static_cast<int>(index)), false);
        return;
      }
      case CBN_SETFOCUS:
        dropPanel.sizeEditing = true;
        return;
      case CBN_KILLFOCUS:
        if (dropPanel.sizeEditing) applySize(windowText(dropPanel.sizeCombo), false);
        // sizeEditing must be off before refreshDrop, or refreshLabel would skip the field. ctlKey
        // is cleared because typed text is not part of it: after a rejected entry the saved size
        // is the same as before, yet the field must show it again.
        dropPanel.sizeEditing = false;
        dropPanel.ctlKey.clear();
        refreshDrop();
        return;
      case CBN_EDITCHANGE:
        if (!dropPanel.sizeEditing) return;
        // The complaint was about the old text, so it goes as soon as the user types on.
        if (!dropPanel.sizeProblem.empty()) {
          dropPanel.sizeProblem.clear();
          refreshDrop();
        }
        // A size is saved as soon as the typed text makes one, without waiting for Enter or for
        // the focus to leave.
        applySize(windowText(dropPanel.sizeCombo), true);
        return;
      default:
        return;
    }
  }
  if (id == kIdProtoCombo && code == CBN_SELCHANGE) {
    LRESULT index = SendMessageW(dropPanel.protoCombo, CB_GETCURSEL, 0, 0);
    if (index < 0 || static_cast<size_t>(index) >= std::size(langChoices)) return;
    std::string protocol(langChoices[index].protocol);
    changeLocal([&](PrinterSettings& s) { s.Protocol = protocol; });
  }
}

// The focus stays in the field after Enter, so sizeEditing remains set and the refresh leaves the
// typed text alone.
void sizeEntered() {
  applySize(windowText(dropPanel.sizeCombo), false);
  refreshDrop();
}

void applyFlip() {
  // An automatic check box has already changed its state when the click is reported, so this reads
  // the new value.
  bool checked = SendMessageW(dropPanel.flipBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
  changeLocal([&](PrinterSettings& s) { s.Flip = checked; });
}

void dropped(HDROP drop) {
  std::vector<std::string> paths;
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // Without a buffer the call returns the length without the final zero. For "a.pdf" that is 5,
    // so the buffer has 6 characters and resize cuts it back to the 5 copied.
    UINT len = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring name(static_cast<size_t>(len) + 1, L'\0');
    UINT got = DragQueryFileW(drop, i, name.data(), len + 1);
    name.resize(got);
    if (!name.empty()) paths.push_back(narrow(name));
  }
  // This frees the drop handle, so all names must have been copied by now.
  DragFinish(drop);
  droppedPaths(std::move(paths), {});
}

// Takes one batch at a time. A batch refused because another is printing has its temporary files
// removed here, since no printBatch will run for it.
void droppedPaths(std::vector<std::string> paths, std::vector<std::string> temporary) {
  if (paths.empty()) return;
  if (dropPanel.busy) {
    removeTemporary(temporary);
    return setDropText(std::string(kDropBusyText), 0);
  }
  // Set on the window thread before the worker starts, so a second drop cannot slip in between;
  // dropStatusArrived clears it when the batch ends.
  dropPanel.busy = true;

  logf("перетащено в окно файлов: %d", paths.size());
  std::thread(printBatch, ui.cfg, std::move(paths), std::move(temporary)).detach();
}

void dropStatusArrived() {
  DropMessage m = takeDropText();
  refreshDrop();
  // done is a set of bits, tested one by one because a single message may report the end of
  // several flows.
  if (m.done & kDropBatchEnded) {
    dropPanel.busy = false;
    tellIfHidden(m.text);
  }
  if (m.done & kHelpEnded) {
    dropPanel.helpBusy = false;
    EnableWindow(dropPanel.helpBtn, TRUE);
  }
  if (m.done & kPairingEnded) pairEnded();
}

// Returns 1 only for an accepted record, which is how the sending process learns that its text was
// taken. The sender's memory is valid only during the message, so the text is copied out of it.
LRESULT copyData(const COPYDATASTRUCT* record) {
  if (!record) return 0;
  std::optional<std::string> text = acceptDropText(record->dwData, record->lpData, record->cbData);
  if (!text) return 0;
  storeDropText(*text);
  refreshDrop();
  tellIfHidden(*text);
  return 1;
}

// A true return means the message was dealt with and result is its answer; false leaves it to
// other handlers.
bool DropPanel::message(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  result = 0;
  switch (msg) {
    case WM_COMMAND:
      return command(LOWORD(wp), HIWORD(wp));
    case WM_COPYDATA:
      result = copyData(reinterpret_cast<const COPYDATASTRUCT*>(lp));
      return true;
    case WM_DROPFILES:
      dropped(reinterpret_cast<HDROP>(wp));
      return true;
    case kMsgDropText:
      dropStatusArrived();
      return true;
    case kMsgLabel:
      labelArrived();
      return true;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      // Other controls may draw themselves through the same message, so only the label picture is
      // claimed.
      if (!item || item->CtlID != kIdLabelPicture) return false;
      drawLabel(item);
      result = TRUE;
      return true;
    }
    default:
      return false;
  }
}

bool DropPanel::command(int id, int code) {
  switch (id) {
    case kIdDropCombo:
    case kIdSizeCombo:
    case kIdProtoCombo:
      comboEvent(id, code);
      return true;
    case kIdHelp:
      help();
      return true;
    case kIdFlip:
      applyFlip();
      return true;
    case kIdLabelPicture:
      if (code == STN_CLICKED) labelClicked();
      return true;
    case IDOK: {  // Enter in the size field applies the size
      HWND f = GetFocus();
      // While the user types, the focus is on the edit control inside the combo box, hence the
      // look at the parent. Enter pressed anywhere else is not handled here.
      if (!f || (f != sizeCombo && GetParent(f) != sizeCombo)) return false;
      sizeEntered();
      return true;
    }
    default:
      return false;
  }
}

}  // namespace dv
