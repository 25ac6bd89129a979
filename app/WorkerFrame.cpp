#include "WorkerFrame.h"

#include <memory>

#include "FormState.h"
#include "FormView.h"
#include "InstrumentWorker.h"
#include "LinkState.h"

void WorkerFrame::WakeUp() {
  {
    std::lock_guard lock(wakeMutex_);
    wakePending_ = true;
  }
  wakeCondition_.notify_one();
}

void WorkerFrame::WaitForWakeUp() {
  std::unique_lock lock(wakeMutex_);
  wakeCondition_.wait(lock, [this] { return wakePending_; });
  wakePending_ = false;
}

void WorkerFrame::Execute() {
  while (!StopRequested()) {
    Pass();
    // While the window closes, go straight on to see the stop request.
    if (CloseStage.load() == 0) WaitForWakeUp();
  }
  CloseStage.fetch_add(1);
}

void WorkerFrame::Pass() {
  if (OnPass)
    OnPass();
  else
    WorkerPass(*this);
}

// Both calls go through one locked queue and the window's event queue, so a
// queued routine given before a synchronous one runs before it.
//
// The wait for a synchronous routine is a standard mutex and condition, so
// the worker sees everything the routine did through a synchronisation that
// every tool can follow. The routine's end is signalled when the handed-over
// call is destroyed, run or not, so a call that is dropped unrun cannot leave
// the worker waiting for ever.
void WorkerFrame::Synchronize(std::function<void()> routine) {
  if (OnWindowThread()) {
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

void WorkerFrame::Queue(std::function<void()> routine) {
  {
    std::lock_guard lock(handOverMutex_);
    handedOver_.push_back(std::move(routine));
  }
  NotifyHandedOver();
}

void WorkerFrame::RunHandedOver() {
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

void WorkerFrame::DropHandedOver() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(handOverMutex_);
    dropped.swap(handedOver_);
  }
  // dropped is destroyed here, outside the lock: each call's completion
  // releases a worker waiting for it.
}

void WorkerFrame::ShowNotification() {
  if (view_) view_->ShowNotification(NotifyKind, NotifyDetail);
}

void WorkerFrame::ShowStatus(const std::string& text) {
  if (view_) view_->ShowStatus(text);
}

void WorkerFrame::EnableButtons(uint8_t buttons, bool enabled) {
  if (view_) view_->EnableButtons(buttons, enabled);
}

void WorkerFrame::ShowWriteResult(const std::string& text, bool append) {
  if (view_) view_->ShowWriteResult(text, append);
}

void WorkerFrame::ShowTakenOverLines() {
  if (view_) view_->ShowTakenOverLines(IdString);
}

void WorkerFrame::StoreEditedLine() {
  if (view_) view_->StoreEditedLine();
}

void WorkerFrame::ShowOldLine() {
  if (view_) view_->ShowOldLine();
}

void WorkerFrame::ShowUnsavedFile(const std::string& path) {
  if (view_) view_->ShowUnsavedFile(path);
}

void WorkerFrame::ShowBusy(bool busy) {
  if (view_) view_->ShowBusy(busy);
}
