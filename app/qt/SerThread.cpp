#include "qt/SerThread.h"

#include <QMetaObject>

SerThreadClass::SerThreadClass(FormView* view, QObject* parent) : QThread(parent), WorkerFrame(view) {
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

bool SerThreadClass::OnWindowThread() const { return QThread::currentThread() == thread(); }

void SerThreadClass::NotifyHandedOver() {
  QMetaObject::invokeMethod(this, "RunHandedOverRoutines", Qt::QueuedConnection);
}
