// Helpers of the window tests: a temporary folder, waiting on a condition
// with a generous bound, and catching the modal boxes the window shows.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include "Backup.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// Runs the event loop until the condition holds, at most for the bound (a
// generous one: the window tests run many to a core under the sanitizers).
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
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

// Answers every modal window that appears while it lives: a message box is
// recorded (icon, title, text, its buttons) and closed with Yes, OK or its
// only button; a file dialog is handed to the test's FileAnswer (or
// cancelled). The answer runs from the event loop, not from the timer, so a
// box that a dialog opens in turn is answered too.
class ModalAnswerer {
 public:
  struct Box {
    QMessageBox::Icon icon;
    std::string title;
    std::string text;
    QMessageBox::StandardButtons buttons;
    std::string informative;  // the text below the box's text
  };

  ModalAnswerer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == answering_) return;
      answering_ = modal;
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        boxes.push_back({box->icon(), box->windowTitle().toStdString(), box->text().toStdString(),
                         box->standardButtons(), box->informativeText().toStdString()});
        QTimer::singleShot(0, box, [box] {
          for (auto b : {QMessageBox::Yes, QMessageBox::Ok})
            if (box->button(b)) return box->button(b)->click();
          if (!box->buttons().isEmpty()) box->buttons().front()->click();
        });
      } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        ++dialogs;
        QTimer::singleShot(0, dialog, [this, dialog] {
          if (FileAnswer)
            FileAnswer(dialog);
          else
            dialog->reject();
        });
      }
    });
    timer_.start(5);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const Box& b : boxes) t.push_back(b.text);
    return t;
  }

  std::vector<Box> boxes;
  int dialogs = 0;
  std::function<void(QFileDialog*)> FileAnswer;

 private:
  QTimer timer_;
  QPointer<QWidget> answering_;
};

// A file dialog answered with this file.
inline std::function<void(QFileDialog*)> ChooseFile(const QString& path) {
  return [path](QFileDialog* dialog) {
    // Typed into the name field, as a user does: any path, device files included.
    if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit"))
      edit->setText(path);
    else
      dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept");  // a protected slot
  };
}

// The unsaved files ("unsaved_...") in the backups folder, and removing them.
inline std::vector<std::filesystem::path> UnsavedFiles() {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(BackupFolder(), ec))
    if (entry.path().filename().string().rfind(UnsavedPrefix, 0) == 0) files.push_back(entry.path());
  return files;
}

inline void RemoveUnsavedFiles() {
  for (const auto& f : UnsavedFiles()) std::filesystem::remove(f);
}

// The bytes of a file; empty when it cannot be read.
inline std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
