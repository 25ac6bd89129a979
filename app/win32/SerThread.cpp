/*
 * Runs the worker on its own thread and reports its end through ended_, which lets the owner wait
 * with a time limit that std::thread::join lacks.
 */
#include "win32/SerThread.h"

#include <chrono>


SerThreadClass::SerThreadClass(HWND dialog, FormView* view)
    : WorkerFrame(view), dialog_(dialog), mainThreadId_(GetCurrentThreadId()) {}

SerThreadClass::~SerThreadClass() {
  if (thread_.joinable()) {
    // Joining under the lock cannot deadlock: once ended_ is seen as true, the thread has already
    // released the mutex.
    std::lock_guard lock(endMutex_);
    if (ended_)
      thread_.join();
    else
      thread_.detach();  // ends with the process
  }
}

void SerThreadClass::Start() {
  // Still joinable after Execute returns, so a second Start does nothing until Join succeeds.
  if (thread_.joinable()) return;
  thread_ = std::thread([this] {
    Execute();
    std::lock_guard lock(endMutex_);
    ended_ = true;
    endCondition_.notify_all();
  });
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

bool SerThreadClass::OnWindowThread() const { return GetCurrentThreadId() == mainThreadId_; }

void SerThreadClass::NotifyHandedOver() {
  if (!PostMessageW(dialog_, WM_HANDED_OVER, 0, 0)) DropHandedOver();
}
