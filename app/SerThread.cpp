#include "SerThread.h"

#include <QMetaObject>

#include "AdressenMain.h"
#include "FormState.h"
#include "InstrumentWorker.h"

SerThreadClass::SerThreadClass(TForm1* form, QObject* parent) : QThread(parent), form_(form) {
  setObjectName("SerThread");
}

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
  if (OnPass)
    OnPass();
  else
    WorkerPass(*this);
}

void SerThreadClass::ShowNotification() {
  if (form_) form_->ShowNotification(NotifyKind);
}

void SerThreadClass::ShowStatus(const std::string& text) {
  if (form_) form_->ShowStatus(text);
}

void SerThreadClass::EnableButtons(uint8_t buttons, bool enabled) {
  if (form_) form_->EnableButtons(buttons, enabled);
}

void SerThreadClass::ShowWriteResult(const std::string& text, bool append) {
  if (form_) form_->ShowWriteResult(text, append);
}

void SerThreadClass::ShowTakenOverLines() {
  if (!form_) return;
  form_->ZeilenChange();
  bool allowChange = true;
  form_->ZeilenChanging(allowChange);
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
