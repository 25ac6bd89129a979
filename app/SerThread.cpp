#include "SerThread.h"

#include <QMetaObject>

#include "FormState.h"

SerThreadClass::SerThreadClass(QObject* parent) : QThread(parent) { setObjectName("SerThread"); }

SerThreadClass::~SerThreadClass() = default;

void SerThreadClass::WakeUp() {
  {
    std::lock_guard lock(wakeMutex_);
    wakePending_ = true;
  }
  wakeCondition_.notify_one();
}

void SerThreadClass::WaitForWakeUp() {
  std::unique_lock lock(wakeMutex_);
  wakeCondition_.wait(lock, [this] { return wakePending_; });
  wakePending_ = false;
}

void SerThreadClass::Execute() {
  while (!StopRequested()) {
    Pass();
    // While the window closes, go straight on to see the stop request.
    if (CloseStage.load() == 0) WaitForWakeUp();
  }
  CloseStage.fetch_add(1);
}

void SerThreadClass::Pass() {
  if (OnPass) OnPass();
}

// Both calls go through the main thread's event queue, so a queued routine
// given before a synchronous one runs before it.
void SerThreadClass::Synchronize(std::function<void()> routine) {
  if (QThread::currentThread() == thread()) {
    routine();
    return;
  }
  QMetaObject::invokeMethod(this, std::move(routine), Qt::BlockingQueuedConnection);
}

void SerThreadClass::Queue(std::function<void()> routine) {
  QMetaObject::invokeMethod(this, std::move(routine), Qt::QueuedConnection);
}
