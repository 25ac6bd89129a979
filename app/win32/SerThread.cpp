#include "SerThread.h"

#include <chrono>

#include "AdressenMain.h"
#include "LinkState.h"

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
  form_->Model.TakenOverId = IdString;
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

void SerThreadClass::ShowUnsavedFile(const std::string& path) {
  if (form_) form_->ShowUnsavedFile(path);
}

void SerThreadClass::ShowBusy(bool busy) {
  if (form_) form_->ShowBusy(busy);
}
