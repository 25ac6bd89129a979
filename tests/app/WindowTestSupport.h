// Helpers of the window tests: a temporary folder, waiting on a condition
// with a generous bound, and catching the modal boxes the window shows.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

// A folder of its own under /tmp, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/lw-window-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made) path_ = QString::fromLocal8Bit(made);
  }
  ~TempFolder() {
    if (!path_.isEmpty()) QDir(path_).removeRecursively();
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const QString& Path() const { return path_; }
  QString File(const QString& name) const { return QDir(path_).filePath(name); }
  void Write(const QString& name, const QByteArray& bytes) const {
    QFile file(File(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    file.write(bytes);
  }

 private:
  QString path_;
};

// Runs the event loop until the condition holds, at most for the bound.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Closes every modal message box that appears while it lives, and keeps the
// text and icon of the boxes it closed.
class BoxCatcher {
 public:
  BoxCatcher() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts.push_back(box->text().toStdString());
        icons.push_back(box->icon());
        box->done(QMessageBox::Ok);
      }
    });
    timer_.start(10);
  }
  std::vector<std::string> texts;
  std::vector<QMessageBox::Icon> icons;

 private:
  QTimer timer_;
};
