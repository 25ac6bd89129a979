// The instrument worker thread: its frame (one pass per wake-up until the
// stop request), the binary wake-up, and the calls into the main thread. It
// is the window's WorkerHost: the pass of InstrumentWorker.h runs on it, and
// what the pass has the main thread show goes to the window given at creation.
#pragma once

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "WorkerHost.h"

class TForm1;

class SerThreadClass : public QThread, public WorkerHost {
  Q_OBJECT

 public:
  // Created suspended: nothing runs until start(). The object lives on (and
  // Synchronize/Queue deliver to) the thread that creates it, the main thread.
  // form: where notifications, status, buttons and lines are shown; without
  // one they are dropped.
  explicit SerThreadClass(TForm1* form = nullptr, QObject* parent = nullptr);
  ~SerThreadClass() override;

  // Stands in for the worker's pass when set (tests of the frame).
  std::function<void()> OnPass;

  // Binary signal: several wake-ups before the worker looks count as one; a
  // wake-up during a pass makes the next wait return at once.
  void WakeUp();
  // Sets the stop request; the worker leaves its loop before its next pass.
  // Kept apart from QThread's interruption flag, which start() clears: a stop
  // requested before the start must hold.
  void RequestStop() { stopRequested_ = true; }
  bool StopRequested() const { return stopRequested_.load(); }

  // From the worker: run the routine on the main thread and wait for it. Run
  // at once when called on the main thread itself.
  void Synchronize(std::function<void()> routine) override;
  // From the worker: post the routine to the main thread; it keeps its place
  // among the routines given through Synchronize and Queue.
  void Queue(std::function<void()> routine) override;

  // The main thread's side of the host: forwarded to the window.
  void ShowNotification() override;
  void ShowStatus(const std::string& text) override;
  void EnableButtons(uint8_t buttons, bool enabled) override;
  void ShowWriteResult(const std::string& text, bool append) override;
  void ShowTakenOverLines() override;
  void StoreEditedLine() override;
  void ShowOldLine() override;

 protected:
  void run() override;
  // The thread body.
  virtual void Execute();
  virtual void Pass();

 private:
  void WaitForWakeUp();
  // Main thread: runs the routines handed over so far, in their order.
  Q_INVOKABLE void RunHandedOver();

  TForm1* form_;

  std::mutex wakeMutex_;
  std::condition_variable wakeCondition_;
  bool wakePending_ = false;  // guarded by wakeMutex_
  std::atomic<bool> stopRequested_{false};
  // Routines handed to the main thread and not yet run. They pass through a
  // plain mutex, and Qt's event queue only says that there are some: every
  // tool (ThreadSanitizer among them, which cannot see Qt's own locks unless
  // Qt is built with it) then sees what the worker did before handing a
  // routine over as done before the routine runs.
  std::mutex handOverMutex_;
  std::deque<std::function<void()>> handedOver_;  // guarded by handOverMutex_
  // Taken by the thread as its last act and by the destructor: the order of
  // the destructor after the thread's end is then one every tool can follow
  // (QThread::wait orders them too, but through Qt's own futex-based lock,
  // which ThreadSanitizer cannot see unless Qt itself is built with it).
  std::mutex endMutex_;
};
