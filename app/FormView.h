// What the form model's handlers ask of a window, without a toolkit: read the
// new-line edit, open a file dialog, draw what the model holds, set the
// timer, close. The Qt window (qt/AdressenMain.h) and the Win32 window
// (win32/AdressenMain.h) implement it; FormModel decides what a button or a
// tick does and calls these. The worker's frame (WorkerFrame.h) forwards
// what the worker has the window show to the same window.
#pragma once

#include <cstdint>
#include <string>

class FormView {
 public:
  virtual ~FormView() = default;

  // ---- the controls ----------------------------------------------------------
  // The new-line edit's text, UTF-8.
  virtual std::string EditedLine() const = 0;
  // The shown page's lines into the two edits, the new-line edit focused.
  virtual void ZeilenChange() = 0;
  // The old-line edit shows the shown page's line of OldLines.
  virtual void ShowOldLine() = 0;
  // The preview box shows the model's preview.
  virtual void ShowPreview() = 0;
  // The status line shows the model's status text and tip.
  virtual void DrawStatus() = 0;
  // The heartbeat ticks every `milliseconds` from now on.
  virtual void SetTimerPeriod(int32_t milliseconds) = 0;
  // Asks the window to close, as its close button does.
  virtual void CloseWindow() = 0;

  // ---- the address file's dialogs ----------------------------------------------
  // The save (or open) dialog: false when the user cancelled; else the chosen
  // file, as the file calls take its name.
  virtual bool ChooseFile(bool save, std::string& path) = 0;
  // The box of a file that could not be saved or loaded.
  virtual void ShowFileError(const std::string& text) = 0;

  // ---- what the worker has the window show (WorkerHost.h) ---------------------
  // kind: a NotifyKind; detail (UTF-8) below the box's text when not empty.
  virtual void ShowNotification(uint8_t kind, const std::string& detail) = 0;
  // The status line; text in Windows-1252 as the link gives it.
  virtual void ShowStatus(const std::string& text) = 0;
  virtual void EnableButtons(uint8_t buttons, bool enabled) = 0;
  virtual void ShowWriteResult(const std::string& text, bool append) = 0;
  // The lines of the instrument of this identification were taken over.
  virtual void ShowTakenOverLines(const std::string& id) = 0;
  // The line being edited goes into NewLines, the preview follows.
  virtual void StoreEditedLine() = 0;
  virtual void ShowUnsavedFile(const std::string& path) = 0;
  virtual void ShowBusy(bool busy) = 0;
};
