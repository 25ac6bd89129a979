// The frame of the instrument worker thread, without a toolkit: one pass per
// wake-up until the stop request, the binary wake-up, and the hand-over of
// routines to the window's thread in the order they were given, and what the
// worker has the window show, forwarded to the window (FormView.h). The Qt
// window's SerThreadClass and the Win32 window's each add only how a thread
// is started and how the window's thread is told that routines are waiting.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "WorkerHost.h"

class FormView;

class WorkerFrame : public WorkerHost {
 public:
  // view: where notifications, status, buttons and lines are shown; without
  // one they are dropped.
  explicit WorkerFrame(FormView* view = nullptr) : view_(view) {}

  // Starts the thread, which runs Execute; once only.
  virtual void Start() = 0;
  // The thread has been started (it may have ended since).
  virtual bool Started() const = 0;

  // Stands in for the worker's pass when set (tests of the frame).
  std::function<void()> OnPass;

  // Binary signal: several wake-ups before the worker looks count as one; a
  // wake-up during a pass makes the next wait return at once.
  void WakeUp();
  // Sets the stop request; the worker leaves its loop before its next pass.
  // A stop requested before the start holds.
  void RequestStop() { stopRequested_ = true; }
  bool StopRequested() const { return stopRequested_.load(); }

  // From the worker: run the routine on the window's thread and wait for it.
  // Run at once when called on that thread itself.
  void Synchronize(std::function<void()> routine) override;
  // From the worker: have the window's thread run the routine later; it
  // keeps its place among the routines given through Synchronize and Queue.
  void Queue(std::function<void()> routine) override;

  // The window's thread: runs the routines handed over so far, in order.
  void RunHandedOver();

  // The main thread's side of the host: forwarded to the window.
  void ShowNotification() override;
  void ShowStatus(const std::string& text) override;
  void EnableButtons(uint8_t buttons, bool enabled) override;
  void ShowWriteResult(const std::string& text, bool append) override;
  void ShowTakenOverLines() override;
  void StoreEditedLine() override;
  void ShowOldLine() override;
  void ShowUnsavedFile(const std::string& path) override;
  void ShowBusy(bool busy) override;

 protected:
  // The thread body: passes until the stop request; it counts CloseStage up
  // once when it leaves its loop.
  void Execute();
  virtual void Pass();
  // True on the window's thread.
  virtual bool OnWindowThread() const = 0;
  // Tells the window's thread that routines are waiting, after each Queue.
  virtual void NotifyHandedOver() = 0;
  // Throws away the routines not yet run (a window that is gone takes no
  // more), which releases a worker waiting in Synchronize.
  void DropHandedOver();

 private:
  void WaitForWakeUp();

  FormView* view_;

  std::mutex wakeMutex_;
  std::condition_variable wakeCondition_;
  bool wakePending_ = false;  // guarded by wakeMutex_
  std::atomic<bool> stopRequested_{false};
  // Routines handed to the window's thread and not yet run. They pass
  // through a plain mutex, and the toolkit's event queue only says that there
  // are some: every tool (ThreadSanitizer among them, which cannot see a
  // toolkit's own locks) then sees what the worker did before handing a
  // routine over as done before the routine runs.
  std::mutex handOverMutex_;
  std::deque<std::function<void()>> handedOver_;  // guarded by handOverMutex_
};
