// The instrument worker thread of the Win32 window: its frame (one pass per
// wake-up until the stop request), the binary wake-up, and the calls into the
// dialog's thread. It is the window's WorkerHost: the pass of
// InstrumentWorker.h runs on it, and what the pass has the main thread show
// goes to the window given at creation. The same semantics as the Qt
// window's worker, on std::thread and the dialog's message queue.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "WorkerFrame.h"

class FormView;

// Posted to the dialog: routines have been handed over to its thread.
inline constexpr UINT WM_HANDED_OVER = WM_APP + 1;

class SerThreadClass : public WorkerFrame {
 public:
  // Created suspended: nothing runs until Start(). dialog: the window whose
  // thread runs the handed-over routines (it answers WM_HANDED_OVER with
  // RunHandedOver); view: where notifications, status, buttons and lines
  // are shown.
  SerThreadClass(HWND dialog, FormView* view);
  // The owner has waited for the thread's end (Join) or never started it;
  // a thread still running is left to end with the process.
  ~SerThreadClass() override;

  void Start() override;
  bool Started() const override { return thread_.joinable(); }
  // Waits for the thread's end; false when it has not ended within the bound.
  bool Join(DWORD milliseconds);

 protected:
  bool OnWindowThread() const override;
  // One message per routine; a message that finds the routines already run
  // does nothing. A window that is gone takes no message: its routines are
  // dropped.
  void NotifyHandedOver() override;

 private:
  HWND dialog_;
  DWORD mainThreadId_;

  std::mutex endMutex_;
  std::condition_variable endCondition_;
  bool ended_ = false;  // guarded by endMutex_
  std::thread thread_;
};
