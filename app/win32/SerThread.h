// The instrument worker thread of the Win32 window: its frame (one pass per
// wake-up until the stop request), the binary wake-up, and the calls into the
// dialog's thread. It is the window's WorkerHost: the pass of
// InstrumentWorker.h runs on it, and what the pass has the main thread show
// goes to the window given at creation. The same semantics as the Qt
// window's worker, on std::thread and the dialog's message queue.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "WorkerHost.h"

class TForm1;

// Posted to the dialog: routines have been handed over to its thread.
inline constexpr UINT WM_HANDED_OVER = WM_APP + 1;

class SerThreadClass : public WorkerHost {
 public:
  // Created suspended: nothing runs until Start(). dialog: the window whose
  // thread runs the handed-over routines (it answers WM_HANDED_OVER with
  // RunHandedOver); form: where notifications, status, buttons and lines
  // are shown.
  SerThreadClass(HWND dialog, TForm1* form);
  // The owner has waited for the thread's end (Join) or never started it;
  // a thread still running is left to end with the process.
  ~SerThreadClass() override;

  // Stands in for the worker's pass when set (tests of the frame).
  std::function<void()> OnPass;

  void Start();
  bool Started() const { return thread_.joinable(); }
  // Waits for the thread's end; false when it has not ended within the bound.
  bool Join(DWORD milliseconds);

  // Binary signal: several wake-ups before the worker looks count as one; a
  // wake-up during a pass makes the next wait return at once.
  void WakeUp();
  // Sets the stop request; the worker leaves its loop before its next pass.
  void RequestStop() { stopRequested_ = true; }
  bool StopRequested() const { return stopRequested_.load(); }

  // From the worker: run the routine on the dialog's thread and wait for it.
  // Run at once when called on that thread itself.
  void Synchronize(std::function<void()> routine) override;
  // From the worker: post the routine to the dialog's thread; it keeps its
  // place among the routines given through Synchronize and Queue.
  void Queue(std::function<void()> routine) override;
  // The dialog's thread: runs the routines handed over so far, in order.
  void RunHandedOver();

  // The main thread's side of the host: forwarded to the window.
  void ShowNotification() override;
  void ShowStatus(const std::string& text) override;
  void EnableButtons(uint8_t buttons, bool enabled) override;
  void ShowWriteResult(const std::string& text, bool append) override;
  void ShowTakenOverLines() override;
  void StoreEditedLine() override;
  void ShowOldLine() override;

 private:
  // The thread body; it counts CloseStage up once when it leaves its loop.
  void Execute();
  void WaitForWakeUp();

  HWND dialog_;
  TForm1* form_;
  DWORD mainThreadId_;

  std::mutex wakeMutex_;
  std::condition_variable wakeCondition_;
  bool wakePending_ = false;  // guarded by wakeMutex_
  std::atomic<bool> stopRequested_{false};

  std::mutex handOverMutex_;
  std::deque<std::function<void()>> handedOver_;  // guarded by handOverMutex_

  std::mutex endMutex_;
  std::condition_variable endCondition_;
  bool ended_ = false;  // guarded by endMutex_
  std::thread thread_;
};
