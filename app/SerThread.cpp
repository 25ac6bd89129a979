/*
 * Carries the worker's display requests to the window and holds the thread's outer frame, run()
 * around Execute(). The forwarding methods touch the form directly, without a lock, so they belong
 * on the main thread, reached through Synchronize or Queue.
 */
#include "SerThread.h"

#include <QMetaObject>

#include "AdressenMain.h"
#include "LinkState.h"

SerThreadClass::SerThreadClass(TForm1* form, QObject* parent) : QThread(parent), form_(form) {
  // Qt names the system thread after the object where the platform allows it, so this must precede
  // start().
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
  // The identification is in the model before ZeilenChange runs, so the form's code finds it
  // matching the new lines.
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

// thread() is the thread this object lives in, its creator's, not the one it runs.
bool SerThreadClass::OnWindowThread() const { return QThread::currentThread() == thread(); }

void SerThreadClass::NotifyHandedOver() {
  QMetaObject::invokeMethod(this, "RunHandedOverRoutines", Qt::QueuedConnection);
}

void SerThreadClass::ShowUnsavedFile(const std::string& path) {
  if (form_) form_->ShowUnsavedFile(path);
}

void SerThreadClass::ShowBusy(bool busy) {
  if (form_) form_->ShowBusy(busy);
}
