// The instrument worker thread: its frame (one pass per wake-up until the
// stop request), the binary wake-up, and the calls into the main thread. It
// is the window's WorkerHost: the pass of InstrumentWorker.h runs on it, and
// what the pass has the main thread show goes to the window given at creation
// (WorkerFrame forwards it).
#pragma once

#include <QThread>

#include <mutex>

#include "WorkerFrame.h"

class FormView;

class SerThreadClass : public QThread, public WorkerFrame {
  Q_OBJECT

 public:
  // Created suspended: nothing runs until start(). The object lives on (and
  // Synchronize/Queue deliver to) the thread that creates it, the main thread.
  // view: where notifications, status, buttons and lines are shown; without
  // one they are dropped.
  explicit SerThreadClass(FormView* view = nullptr, QObject* parent = nullptr);
  ~SerThreadClass() override;

  void Start() override { start(); }
  bool Started() const override { return isRunning() || isFinished(); }

 protected:
  void run() override;
  bool OnWindowThread() const override;
  // One queued call per routine; a call that finds the routines already run
  // does nothing.
  void NotifyHandedOver() override;

 private:
  // Main thread: the queued call of NotifyHandedOver, by name, so that it
  // carries nothing the worker built (a queued functor would be made on the
  // worker and read here through Qt's own lock, which ThreadSanitizer cannot
  // see unless Qt is built with it).
  Q_INVOKABLE void RunHandedOverRoutines() { RunHandedOver(); }

  // Taken by the thread as its last act and by the destructor: the order of
  // the destructor after the thread's end is then one every tool can follow
  // (QThread::wait orders them too, but through Qt's own futex-based lock,
  // which ThreadSanitizer cannot see unless Qt itself is built with it).
  std::mutex endMutex_;
};
