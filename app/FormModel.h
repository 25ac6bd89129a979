// The window's form without a toolkit: its controls with their texts and
// language-file keys, the language file, the enabling of the action buttons,
// the visibility of pages 4 to 8 and the typing limit, the line being edited
// and its store into NewLines, the preview, and the steps of the close
// protocol, and the handlers of the timer, the buttons and the start-up.
// The Qt window (qt/AdressenMain) and the Win32 window (win32/AdressenMain)
// draw what it holds and forward their events to it (FormView.h is what a
// handler asks of them); neither decides any of this itself.
//
//   FormModel model;                          // the form's own texts
//   model.ApplyLanguageFile(path);            // title, captions, MessageTexts
//   model.ChangePage(2, editText);            // stores the page left, shows page 3
//   host shows model.OldLineText(), model.NewLineText(), model.PreviewText()
//
// Texts are UTF-8; display-form bytes (Windows-1252) are converted on the way.
// Like the line buffers, the model is touched on the main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "AddressLines.h"

class FormView;
class WorkerFrame;

// What a component of the window is; the language file changes only buttons,
// static texts and tab pages.
enum class ComponentKind { Panel, Image, PageControl, TabSheet, StaticText, Edit, Button, Timer };

// One component of the form, in the form's order of creation.
struct FormControl {
  const char* name;    // "Button3", "TabSheet1", ...
  ComponentKind kind;
  int32_t key;         // key in the language file; 0 = not localised
  std::string text;    // caption, UTF-8 (empty for controls without one)
};

inline constexpr const char* FormTitle = "Adress for KALMITRON & TESSAVINOR";
inline constexpr int32_t FormTitleKey = 50;
inline constexpr int32_t TickPeriod = 1000;   // ms, the heartbeat
inline constexpr int32_t ClosePeriod = 100;   // ms, the ticks while the window closes
inline constexpr int32_t LineEditLimit = 23;  // typed characters of a 24-byte slot
inline constexpr const char* NewLineHint = "max. 23 Characters";
// The edits' "Arial" 16 pixels bold, or the nearest smaller size that holds a
// line of 23 capitals in the edit; never below EditSmallest.
inline constexpr int32_t EditPixels = 16;
inline constexpr int32_t EditSmallest = 10;
inline constexpr const char* EditWidest = "ABCDEFGHIJKLMNOPQRSTUVW";  // 23 capitals
// The largest size from `largest` down to `smallest` for which `fits` holds;
// `smallest` when none does.
int32_t FittingPixels(int32_t largest, int32_t smallest, const std::function<bool(int32_t pixels)>& fits);

// Where the status line may reach: from its left edge to Exit's.
inline constexpr int32_t StatusRoom = 353 - 19 - 4;

// What the host does on a tick of Timer1.
enum class TickAction {
  WakeWorker,  // one pass of the worker (the first tick starts it)
  StopWorker,  // set the stop request and wake the worker (start it first if it never
               // ran), then WorkerToldToStop()
  None,        // the worker is finishing its pass
  Close,       // close the window; the close request is now granted
};

// The message box of a notification (WorkerHost.h's kinds).
enum class BoxIcon { Error, Warning, Information };
struct NotificationBox {
  BoxIcon icon;
  const char* title;  // "Fehler", "Warnung", "Information"
  std::string text;   // UTF-8: the message text of its key, or "  OK        "
  bool abortButton;   // the box of no link closes with Abort, the others with OK
};
// The text of the box when typed lines could not be kept anywhere.
inline constexpr const char* UnsavedLostText = "The typed lines could not be kept in a file.";
// The box that a notification shows; false for a kind without one (NotifyGeometry).
bool NotificationBoxFor(uint8_t kind, NotificationBox& box);
// A box of the window's own (a typed line that could not be kept, a file that
// could not be saved or loaded); its text is shown as it stands.
struct WindowBox {
  bool shown = false;  // false: no box
  NotificationBox box;
  std::string detail;  // the cause, on a line of its own
};

// What a file button did.
struct FileOutcome {
  bool done = false;    // the file was written or read
  std::string error;    // the file-error box's text, when not done
  std::string warning;  // for the status line and the log, when not empty (UTF-8)
};

class FormModel {
 public:
  FormModel();

  // ---- texts ----------------------------------------------------------------
  std::string Title;                   // the window's title, UTF-8
  std::vector<FormControl> Controls;   // every component, in creation order
  // The control of that name; nullptr when the form has none.
  FormControl* Find(std::string_view name);
  const FormControl* Find(std::string_view name) const;
  // The caption of the control of that name ("" when it has none).
  const std::string& Text(std::string_view name) const;
  // Applies the language file (Windows-1252, section "Sprache") to the title,
  // to the captions of buttons, static texts and tab pages with a key (visited
  // from the last to the first) and to MessageTexts. False, and nothing
  // changed, when the file cannot be read.
  bool ApplyLanguageFile(const std::string& path);

  // ---- the action buttons (WorkerHost.h's masks) ----------------------------
  void EnableButtons(uint8_t buttons, bool enabled);
  bool ButtonEnabled(uint8_t button) const { return (enabledButtons_ & button) != 0; }

  // ---- geometry ----------------------------------------------------------------
  // Pages 4 to 8 and the typing limit follow InstrumentTypeMask and LineStride.
  void ApplyGeometry();
  bool PageVisible(int32_t k) const;
  // Characters the new-line edit takes: LineStride - 1, 23 before the first
  // connect; -1 for no limit (a stride of 0 after a connect).
  int32_t TypingLimit() const { return typingLimit_; }

  // ---- the line being edited -------------------------------------------------
  // The page whose line the edits show; while the page changes, the one being left.
  int32_t ShownPage() const { return shownPage_; }
  // What the two edits show for the shown page, display form.
  std::string OldLineText() const;
  std::string NewLineText() const;
  // Stores the new-line edit's text into the shown page's slot of NewLines
  // (stored form, cut to LineStride - 1) and rebuilds the preview.
  void StoreLine(const std::string& newLineText);
  // The page changes: the line of the page left is stored, then `page` is shown.
  void ChangePage(int32_t page, const std::string& newLineText);
  // The next visible page from the shown one, `step` pages on (negative:
  // back), round the ends: Ctrl+Tab, Ctrl+PgDn, Enter in the new-line edit.
  int32_t StepPage(int32_t step) const;
  // The page control selected `page` by itself (pages were hidden): that is
  // no change of the user's, and nothing is stored.
  void SelectWithoutStore(int32_t page) { shownPage_ = page < 0 ? 0 : page; }
  // The preview box StaticText5: the eight lines, or write results.
  const std::string& PreviewText() const { return preview_; }
  // The write results of type 10 (bytes as the link gives them): they
  // replace the box's text, or are appended to it.
  void ShowWriteResult(const std::string& text, bool append);
  // The same, and the window's preview drawn anew.
  void ShowWriteResult(FormView& view, const std::string& text, bool append);
  // The preview of NewLines as they are now (after a load).
  void RebuildPreview();
  // The page is about to change, or the lines are about to be used: the
  // window's new-line edit into its slot, the preview drawn anew.
  void StoreEditedLine(FormView& view);
  // The worker took the lines of the instrument of this identification
  // over: the edits show them, and the line shown is stored back.
  void ShowTakenOverLines(FormView& view, const std::string& id);

  // ---- the address file ------------------------------------------------------
  // "Save to FILE", before its dialog opens: the line being edited stored,
  // and the 192 bytes that the file will hold, as the window shows them now.
  LineBuffer LinesToSave(const std::string& newLineText);
  FileOutcome SaveToFile(const std::string& path, const LineBuffer& lines);
  // "Load from FILE": the file into NewLines, the preview rebuilt; a file
  // laid out for another number of lines than the instrument's gets a warning.
  FileOutcome LoadFromFile(const std::string& path);
  // The buttons "Save to FILE" and "Load from FILE": the file dialog, the
  // file written or read, its error box, the window drawn anew.
  void SaveToFile(FormView& view);
  void LoadFromFile(FormView& view);

  // ---- "Save to instrument" ----------------------------------------------------
  // The line being edited stored, the write requested; a worker that runs
  // is woken (before the first tick its first pass takes the request).
  void SaveToInstrument(FormView& view, WorkerFrame& worker);

  // ---- the program's arguments ----------------------------------------------
  // A first argument with "PORT" sets LastPort and PreferredPort.
  void ApplyArguments(const std::vector<std::string>& arguments);

  // ---- the status line -------------------------------------------------------
  // Its text (UTF-8) and, when it names a file, the file's full path.
  const std::string& StatusText() const { return statusText_; }
  const std::string& StatusTip() const { return statusTip_; }
  // A status text as the link gives it (Windows-1252).
  void ShowStatus(const std::string& cp1252Text);
  // Typed lines were kept in this file (UTF-8 path).
  void ShowUnsaved(const std::string& path);
  // The same two, and the window's status line drawn anew.
  void ShowStatus(FormView& view, const std::string& cp1252Text);
  void ShowUnsaved(FormView& view, const std::string& path);

  // ---- the lines typed, when the window closes ------------------------------------
  // The identification of the instrument whose lines were taken over last.
  std::string TakenOverId;
  // The window closes: typed lines (the line being edited counts) that differ
  // from the instrument's are kept as an unsaved file first. A box when they
  // could not be kept anywhere.
  WindowBox KeepTypedLines(const std::string& newLineText);

  // ---- the close protocol ------------------------------------------------------
  // The timer's period now, in ms.
  int32_t TimerPeriod() const { return timerPeriod_; }
  // A close request: refused once (then the ticks stop the worker), granted
  // after; but while a write is under way a second one waits for its end
  // (the ticks close the window then).
  bool CloseQuery();
  // A write requested or running: its exchanges have not ended.
  static bool WriteUnderWay();
  // A second close request is waiting for the write: no more boxes.
  bool ClosingAfterWrite() const { return closeAfterWrite_; }
  // One tick: what the host does, by CloseStage.
  TickAction Tick();
  // The host has told the worker to stop: the next stage.
  void WorkerToldToStop();
  // Timer1's tick, by Tick: the worker started, woken or told to stop, or
  // the window asked to close.
  void TimerTick(FormView& view, WorkerFrame& worker);

 private:
  FormControl& Add(const char* name, ComponentKind kind, int32_t key, std::string text);

  uint8_t enabledButtons_;
  bool allPages_ = true;
  int32_t typingLimit_ = LineEditLimit;
  int32_t shownPage_ = 0;
  std::string preview_;
  int32_t timerPeriod_ = TickPeriod;
  bool closeAfterWrite_ = false;
  std::string statusText_ = " ";
  std::string statusTip_;
};
