#include "SerThread.h"

#include <chrono>
#include <memory>

#include "AdressenMain.h"
#include "FormState.h"
#include "InstrumentWorker.h"

SerThreadClass::SerThreadClass(HWND dialog, TForm1* form)
    : dialog_(dialog), form_(form), mainThreadId_(GetCurrentThreadId()) {}

SerThreadClass::~SerThreadClass() {
  if (thread_.joinable()) {
    std::lock_guard lock(endMutex_);
    if (ended_)
      thread_.join();
    else
      thread_.detach();  // ends with the process
  }
}

void SerThreadClass::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

bool SerThreadClass::Join(DWORD milliseconds) {
  if (!thread_.joinable()) return true;
  {
    std::unique_lock lock(endMutex_);
    if (!endCondition_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return ended_; }))
      return false;
  }
  thread_.join();
  return true;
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
    if (OnPass)
      OnPass();
    else
      WorkerPass(*this);
    // While the window closes, go straight on to see the stop request.
    if (CloseStage.load() == 0) WaitForWakeUp();
  }
  CloseStage.fetch_add(1);
  std::lock_guard lock(endMutex_);
  ended_ = true;
  endCondition_.notify_all();
}

// Both calls go through one locked queue and the dialog's message queue, so
// a queued routine given before a synchronous one runs before it. The
// routine's end is signalled when the handed-over call is destroyed, run or
// not, so a call that is dropped unrun cannot leave the worker waiting.
void SerThreadClass::Synchronize(std::function<void()> routine) {
  if (GetCurrentThreadId() == mainThreadId_) {
    routine();
    return;
  }
  struct Completion {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;  // guarded by mutex
  };
  auto completion = std::make_shared<Completion>();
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
  // One message per routine; a message that finds the routines already run
  // does nothing. A window that is gone takes no message: its routines are
  // dropped, which releases a worker waiting in Synchronize.
  if (!PostMessageW(dialog_, WM_HANDED_OVER, 0, 0)) {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(handOverMutex_);
    dropped.swap(handedOver_);
  }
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
