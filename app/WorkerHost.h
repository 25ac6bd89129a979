// What the worker's pass needs from the program around it, without Qt.
//
// The worker thread calls Synchronize and Queue. Everything else is the main
// thread's side: the worker calls it only from inside a routine that it hands
// over with Synchronize or Queue, never directly. The window's host is
// SerThreadClass (its WorkerFrame forwards to the window, FormView.h); the
// command-line tool, which has a single thread, runs the routines at once
// and prints instead of showing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The three action buttons, for EnableButtons.
inline constexpr uint8_t SaveToInstrumentButton = 0x01;  // Button3
inline constexpr uint8_t SaveToFileButton = 0x02;        // Button4
inline constexpr uint8_t LoadFromFileButton = 0x04;      // Button5
inline constexpr uint8_t AllActionButtons = 0x07;

// The kinds of notification, carried out by ShowNotification.
inline constexpr uint8_t NotifyNoLink = 0;           // error box, MessageTexts 100, Abort
inline constexpr uint8_t NotifyNoInstrument = 1;     // warning box, MessageTexts 102, OK
inline constexpr uint8_t NotifyWriteError = 2;       // warning box, MessageTexts 103, OK
inline constexpr uint8_t NotifyNoAddressMemory = 3;  // warning box, MessageTexts 104, OK
inline constexpr uint8_t NotifyWriteDone = 4;        // information box "  OK        ", OK
inline constexpr uint8_t NotifyGeometry = 6;         // pages 4 to 8 and the typing limit follow the geometry
// Not the worker's: at start-up, the settings file that LINEWRIGHT_CONFIG
// names is missing (the detail names it); warning box, OK.
inline constexpr uint8_t NotifySettingsFileMissing = 7;
inline constexpr const char* SettingsFileMissingText = "The settings file is missing; linewright goes on without it.";
inline constexpr uint8_t NotifyUnsavedLost = 8;      // warning box: typed lines could not be kept; NotifyDetail the cause

// The fixed text of the box after a successful write.
inline constexpr const char* WriteDoneText = "  OK        ";

class WorkerHost {
 public:
  virtual ~WorkerHost() = default;

  // The kind of the notification being handed to the main thread. Written by
  // the worker, read by ShowNotification while the worker waits for it.
  uint8_t NotifyKind = 0;
  // What the box says below its text (UTF-8): for a write why it failed
  // and where the backup went, for NotifyUnsavedLost why no file took the
  // lines. Empty for every other notification.
  std::string NotifyDetail;

  // Whether the worker pauses before it has a write's result shown (the
  // window's, so that its box follows the traffic); a host that shows no
  // result ends with the last exchange.
  virtual bool PausesBeforeResult() const { return true; }

  // --- worker thread ----------------------------------------------------------
  // Runs the routine on the main thread and returns when it has finished.
  virtual void Synchronize(std::function<void()> routine) = 0;
  // Has the main thread run the routine later; routines given through
  // Queue and Synchronize run in the order in which they were given.
  virtual void Queue(std::function<void()> routine) = 0;

  // --- main thread (only inside routines given to Synchronize or Queue) --------
  // Carries out NotifyKind: a message box (returns when the user closed it)
  // or, for NotifyGeometry, pages 4 to 8 and the typing limit of the new line.
  virtual void ShowNotification() = 0;
  // The status line's new text (bytes as the link gives them, Windows-1252).
  virtual void ShowStatus(const std::string& text) = 0;
  // Enables or disables the buttons of the mask (SaveToInstrumentButton ...).
  virtual void EnableButtons(uint8_t buttons, bool enabled) = 0;
  // The write results of type 10 in the preview box: the text replaces the
  // box's text, or is appended to it.
  virtual void ShowWriteResult(const std::string& text, bool append) = 0;
  // The lines were taken over into NewLines and OldLines: show the selected
  // line, store it back and rebuild the preview.
  virtual void ShowTakenOverLines() = 0;
  // The line being edited goes into NewLines, as when its page is left, so
  // that NewLines holds what the window shows. Nothing to do without a window.
  virtual void StoreEditedLine() {}
  // OldLines changed (a write reached the instrument): the old-line edit shows
  // the selected line of OldLines again; the new-line edit is left alone.
  virtual void ShowOldLine() {}
  // Typed lines were kept in this file (UTF-8 path): the status line names it.
  virtual void ShowUnsavedFile(const std::string& path) { (void)path; }
  // A connect or a write begins (true) or has ended (false): a busy cursor.
  virtual void ShowBusy(bool busy) { (void)busy; }
};
