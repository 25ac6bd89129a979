#include "SerThread.h"

#include <QMetaObject>

#include <memory>

#include "AdressenMain.h"
#include "FormState.h"
#include "InstrumentWorker.h"

SerThreadClass::SerThreadClass(TForm1* form, QObject* parent) : QThread(parent), form_(form) {
  setObjectName("SerThread");
}

SerThreadClass::~SerThreadClass() {
  // The owner has waited for the thread's end (or never started it).
  std::lock_guard lock(endMutex_);
}

void SerThreadClass::run() {
  Execute();
  std::lock_guard lock(endMutex_);
}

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
  if (form_) form_->ShowNotification(NotifyKind, NotifyDetail);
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

void SerThreadClass::StoreEditedLine() {
  if (!form_) return;
  bool allowChange = true;
  form_->ZeilenChanging(allowChange);
}

void SerThreadClass::ShowOldLine() {
  if (form_) form_->ShowOldLine();
}

// Both calls go through the main thread's event queue, so a queued routine
// given before a synchronous one runs before it.
//
// The wait for a synchronous routine is a standard mutex and condition, not
// Qt's blocking connection: the worker then sees everything the routine did
// through a synchronisation that every tool can follow (Qt's own semaphore is
// invisible to ThreadSanitizer unless Qt itself is built with it). The
// routine's end is signalled when the handed-over call is destroyed, run or
// not, so a call that is dropped unrun cannot leave the worker waiting for ever.
void SerThreadClass::Synchronize(std::function<void()> routine) {
  if (QThread::currentThread() == thread()) {
    routine();
    return;
  }
  struct Completion {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;  // guarded by mutex
  };
  auto completion = std::make_shared<Completion>();
  // Marks the completion when the last copy of the queued call is destroyed.
  std::shared_ptr<void> finish(nullptr, [completion](void*) {
    std::lock_guard lock(completion->mutex);
    completion->done = true;
    completion->finished.notify_one();
  });
  Queue([routine = std::move(routine), finish = std::move(finish)]() mutable {
    routine();
    finish.reset();  // the routine is done: the worker may go on
  });
  std::unique_lock lock(completion->mutex);
  completion->finished.wait(lock, [&] { return completion->done; });
}

void SerThreadClass::Queue(std::function<void()> routine) {
  {
    std::lock_guard lock(handOverMutex_);
    handedOver_.push_back(std::move(routine));
  }
  // One call per routine; a call that finds the routines already run does nothing.
  QMetaObject::invokeMethod(this, "RunHandedOver", Qt::QueuedConnection);
}

void SerThreadClass::RunHandedOver() {
  for (;;) {
    std::function<void()> routine;
    {
      std::lock_guard lock(handOverMutex_);
      if (handedOver_.empty()) return;
      routine = std::move(handedOver_.front());
      handedOver_.pop_front();
    }
    routine();
  }
}
