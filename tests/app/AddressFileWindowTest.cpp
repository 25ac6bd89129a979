// "Save to FILE" and "Load from FILE" in the window: the dialogs, the line
// being edited, other strides, files that are no regular ones, and the error
// box.
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "AddressLines.h"
#include "FormState.h"
#include "LinkState.h"
#include "WorkerWindowTest.h"

namespace {

// A file dialog answered with this file; a dialog that stays open (it refused
// the name, or it opened the folder of that name) is then cancelled, and
// `stayedOpen` counts it.
std::function<void(QFileDialog*)> ChooseOrCancel(const QString& path, int* stayedOpen = nullptr) {
  return [path, stayedOpen](QFileDialog* dialog) {
    ChooseFile(path)(dialog);  // returns when the dialog has taken or refused the name
    if (!dialog->isVisible()) return;
    if (stayedOpen) ++*stayedOpen;
    dialog->reject();
  };
}

// Opens the named pipe for writing after thirty seconds, unless it has ended
// first: a reader that waits for a writer then goes on. (The file dialog alone
// may take seconds on a loaded machine under the sanitizers.)
class PipeWriterLater {
 public:
  explicit PipeWriterLater(const QString& pipe) {
    if (pipe.isEmpty()) return;
    thread_ = std::thread([this, path = pipe.toLocal8Bit()] {
      std::unique_lock lock(mutex_);
      if (ended_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) return;
      came_ = true;
      ::close(::open(path.constData(), O_WRONLY | O_NONBLOCK));
    });
  }
  ~PipeWriterLater() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  bool Came() {
    std::lock_guard lock(mutex_);
    return came_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false, came_ = false;  // guarded by mutex_
  std::thread thread_;
};

class FileButtons : public WorkerWindow {
 protected:
  // The window with geometry but no instrument: lines as a connect would leave them.
  TForm1& Ready(uint16_t stride) {
    TForm1& form = Make();
    LineStride = stride;
    return form;
  }
  QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

TEST_F(FileButtons, SaveHoldsTheLineBeingEditedAndLoadsBack) {
  TForm1& form = Ready(24);
  StoreSlotText(NewLines, 1, 24, "Second");
  form.MaskEdit2->setText("Typed, not yet stored");
  const QString path = dir_.File("adress.txt");
  answers_->FileAnswer = ChooseFile(path);
  form.Button4->click();
  ASSERT_EQ(Bytes(path).size(), 192);
  EXPECT_TRUE(Bytes(path).startsWith("Typed, not yet stored"));
  EXPECT_EQ(form.SaveDialog1()->testOption(QFileDialog::DontUseNativeDialog), true);
  EXPECT_EQ(form.SaveDialog1()->selectedFiles().value(0), path);  // proposed next time
  const LineBuffer saved = NewLines;

  NewLines.fill(0);
  form.MaskEdit2->clear();
  answers_->FileAnswer = ChooseFile(path);
  form.Button5->click();
  EXPECT_EQ(NewLines, saved);
  EXPECT_EQ(form.MaskEdit2->text(), "Typed, not yet stored");  // the selected line shown again
  EXPECT_TRUE(answers_->boxes.empty());
}

TEST_F(FileButtons, ReplacingAFileAsksFirst) {
  TForm1& form = Ready(24);
  const QString path = dir_.File("adress.txt");
  dir_.Write("adress.txt", "old");
  answers_->FileAnswer = ChooseFile(path);
  form.Button4->click();
  ASSERT_EQ(answers_->boxes.size(), 1u);  // the question, answered Yes
  EXPECT_TRUE(answers_->boxes[0].buttons & QMessageBox::Yes);
  EXPECT_EQ(Bytes(path).size(), 192);
}

TEST_F(FileButtons, AFileOfStride24ReadWithStride21IsCutElsewhere) {
  TForm1& form = Ready(24);
  for (int k = 0; k < 8; ++k) StoreSlotText(NewLines, k, 24, "Line " + std::to_string(k + 1) + " of eight");
  const QString path = dir_.File("eight.txt");
  answers_->FileAnswer = ChooseFile(path);
  form.MaskEdit2->setText("Line 1 of eight");
  form.Button4->click();
  const LineBuffer saved = NewLines;

  NewLines.fill(0);
  LineStride = 21;
  InstrumentTypeMask = 0x0008;
  answers_->FileAnswer = ChooseFile(path);
  form.Button5->click();
  EXPECT_EQ(NewLines, saved);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(SlotText(NewLines, k, 21),
              std::string(reinterpret_cast<const char*>(saved.data()) + 21 * k,
                          strnlen(reinterpret_cast<const char*>(saved.data()) + 21 * k, 20)));
  EXPECT_EQ(form.MaskEdit2->text().toStdString(), SlotText(saved, 0, 21));
}

TEST_F(FileButtons, AnEmptyFileChangesNothingButRefreshesTheEdit) {
  TForm1& form = Ready(24);
  StoreSlotText(NewLines, 0, 24, "Kept");
  form.MaskEdit2->setText("Not stored");
  dir_.Write("empty.txt", "");
  answers_->FileAnswer = ChooseFile(dir_.File("empty.txt"));
  form.Button5->click();
  EXPECT_EQ(SlotText(NewLines, 0, 24), "Kept");
  EXPECT_EQ(form.MaskEdit2->text(), "Kept");
}

TEST_F(FileButtons, AReadOnlyFileLoads) {
  TForm1& form = Ready(24);
  dir_.Write("ro.txt", "Read only line");
  QFile::setPermissions(dir_.File("ro.txt"), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
  answers_->FileAnswer = ChooseFile(dir_.File("ro.txt"));
  form.Button5->click();
  EXPECT_EQ(answers_->Texts(), std::vector<std::string>{});
  EXPECT_EQ(form.MaskEdit2->text(), "Read only line");
}

TEST_F(FileButtons, ATargetThatIsNoRegularFileGivesTheErrorBoxAtOnce) {
  TForm1& form = Ready(24);
  // A named pipe that nobody reads would hold an open for writing for good.
  const QString pipe = dir_.File("pipe");
  ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0666), 0);
  const std::pair<QString, std::string> targets[] = {
      {"/dev/full", "Dateizugriff verweigert: this is a device, not a regular file"},
      {pipe, "Dateizugriff verweigert: this is a named pipe, not a regular file"},
  };
  for (const auto& [target, text] : targets) {
    answers_->boxes.clear();
    answers_->FileAnswer = ChooseFile(target);
    form.Button4->click();
    // The replace question for what exists there, then the error.
    ASSERT_FALSE(answers_->boxes.empty()) << target.toStdString();
    const auto& box = answers_->boxes.back();
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
  }
}

TEST_F(FileButtons, SavingInsistsThatTheFolderExists) {
  TForm1& form = Ready(24);
  const QString missing = dir_.File("no such folder");
  int stayedOpen = 0;
  answers_->FileAnswer = ChooseOrCancel(QDir(missing).filePath("adress.txt"), &stayedOpen);
  form.Button4->click();
  // The dialog says so and stays open; nothing is written.
  ASSERT_EQ(answers_->boxes.size(), 1u) << answers_->Texts().front();
  EXPECT_EQ(answers_->boxes[0].icon, QMessageBox::Warning);
  EXPECT_EQ(answers_->boxes[0].text, (missing + "\nThe folder does not exist. Check the path and try again.").toStdString());
  EXPECT_EQ(stayedOpen, 1);
  EXPECT_FALSE(QFileInfo::exists(missing));
}

// "Load from FILE" on what is no regular file: the error box at once, the
// lines and the edits as they were. (A file that may not be read gives the
// same box; the table of the address file's own tests has it.)
struct NotAFile {
  const char* name;
  const char* box;  // the start of the error box's text; nullptr: no box
};
void PrintTo(const NotAFile& c, std::ostream* os) { *os << c.name; }

class LoadRefuses : public FileButtons, public ::testing::WithParamInterface<NotAFile> {};

TEST_P(LoadRefuses, WhatIsNoRegularFileAndNeverWaits) {
  const std::string kind = GetParam().name;
  TForm1& form = Ready(24);
  StoreSlotText(NewLines, 0, 24, "Kept");
  form.ZeilenChange();
  const LineBuffer before = NewLines;
  QString path;
  if (kind == "named pipe") {
    path = dir_.File("pipe");
    ASSERT_EQ(mkfifo(path.toLocal8Bit().constData(), 0666), 0);
  } else if (kind == "device") {
    path = "/dev/zero";
  } else {
    path = dir_.File("folder");
    ASSERT_TRUE(QDir(dir_.Path()).mkdir("folder"));
  }
  // Should the load wait for a writer of the pipe, one comes after thirty
  // seconds, so that the test fails instead of hanging.
  PipeWriterLater release(kind == "named pipe" ? path : QString());
  int stayedOpen = 0;
  answers_->FileAnswer = ChooseOrCancel(path, &stayedOpen);
  form.Button5->click();
  EXPECT_FALSE(release.Came()) << "the load waited for a writer";
  EXPECT_EQ(stayedOpen, kind == "folder" ? 1 : 0);
  if (GetParam().box) {
    ASSERT_EQ(answers_->boxes.size(), 1u);
    EXPECT_EQ(answers_->boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answers_->boxes[0].text.rfind(GetParam().box, 0), 0u) << answers_->boxes[0].text;
  } else {
    EXPECT_EQ(answers_->Texts(), std::vector<std::string>{});
  }
  EXPECT_EQ(NewLines, before);
  EXPECT_EQ(form.MaskEdit2->text(), "Kept");
}

const NotAFile NotAFileCases[] = {
    {"named pipe", "Dateizugriff verweigert: this is a named pipe, not a regular file"},
    {"device", "Dateizugriff verweigert: this is a device, not a regular file"},
    // The dialog opens a folder that is chosen; it never hands one over.
    {"folder", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Files, LoadRefuses, ::testing::ValuesIn(NotAFileCases), [](const auto& info) {
  std::string name = info.param.name;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
});

TEST_F(FileButtons, ACancelledDialogChangesNothing) {
  TForm1& form = Ready(24);
  StoreSlotText(NewLines, 0, 24, "Untouched");
  form.ZeilenChange();  // the edit shows it
  const LineBuffer before = NewLines;
  form.Button5->click();  // no FileAnswer: cancelled
  form.Button4->click();
  EXPECT_EQ(answers_->dialogs, 2);
  EXPECT_EQ(NewLines, before);
}

TEST_F(FileButtons, SaveKeepsWhatTheWindowShowedWhenItWasPressed) {
  TForm1& form = Ready(24);
  StoreSlotText(NewLines, 1, 24, "Second");
  form.MaskEdit2->setText("Being typed");
  const QString path = dir_.File("pressed.txt");
  answers_->FileAnswer = [&](QFileDialog* dialog) {
    // While the dialog is open, other lines take the window's place.
    NewLines.fill(0);
    StoreSlotText(NewLines, 0, 24, "Another instrument");
    ChooseFile(path)(dialog);
  };
  form.Button4->click();
  const QByteArray saved = Bytes(path);
  ASSERT_EQ(saved.size(), 192);
  EXPECT_TRUE(saved.startsWith(QByteArray("Being typed\0", 12)));
  EXPECT_EQ(saved.mid(24, 7), QByteArray("Second\0", 7));
}

TEST_F(FileButtons, APreviewAfterALoadShowsTheFilesLines) {
  TForm1& form = Ready(24);
  LineBuffer file{};
  for (int k = 0; k < LineCount; ++k) StoreSlotText(file, k, 24, "File " + std::to_string(k + 1));
  dir_.Write("eight.txt", QByteArray(reinterpret_cast<const char*>(file.data()), file.size()));
  answers_->FileAnswer = ChooseFile(dir_.File("eight.txt"));
  form.Button5->click();
  EXPECT_EQ(form.StaticText5->text(), "File 1\nFile 2\nFile 3\nFile 4\nFile 5\nFile 6\nFile 7\nFile 8\n");
  EXPECT_EQ(form.MaskEdit2->text(), "File 1");
  EXPECT_EQ(form.MaskEdit2->cursorPosition(), 0);
}

TEST_F(FileButtons, AFileLaidOutForAnotherModelIsNamedInTheStatusLineAndTheLog) {
  LineBuffer eight{}, three{};
  for (int k = 0; k < LineCount; ++k) StoreSlotText(eight, k, 24, "Eight " + std::to_string(k + 1));
  for (int k = 0; k < 3; ++k) StoreSlotText(three, k, 21, "Three " + std::to_string(k + 1));
  struct Case {
    const char* file;
    const LineBuffer& lines;
    uint16_t stride;       // the instrument's
    const char* warning;   // "" for none
  } cases[] = {
      {"eight.txt", eight, 21, "eight.txt: a file of 8 lines; this instrument keeps 3"},
      {"three.txt", three, 24, "three.txt: a file of 3 lines; this instrument keeps 8"},
      {"eight.txt", eight, 24, ""},
      {"three.txt", three, 21, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at stride " + std::to_string(c.stride));
    TForm1& form = Ready(c.stride);
    form.ShowStatus("Port: 2; IDString: Kalmitron V4.10");
    dir_.Write(c.file, QByteArray(reinterpret_cast<const char*>(c.lines.data()), c.lines.size()));
    const size_t logged = ErrorLog().size();
    answers_->FileAnswer = ChooseFile(dir_.File(c.file));
    form.Button5->click();
    EXPECT_EQ(NewLines, c.lines);
    if (*c.warning) {
      EXPECT_EQ(form.StaticText1->text().toStdString(), c.warning);
      EXPECT_EQ(form.StaticText1->toolTip(), dir_.File(c.file));
      ASSERT_EQ(ErrorLog().size(), logged + 1);
      EXPECT_NE(ErrorLog().back().find(c.file), std::string::npos);
    } else {
      EXPECT_EQ(form.StaticText1->text(), "Port: 2; IDString: Kalmitron V4.10");
      EXPECT_EQ(ErrorLog().size(), logged);
    }
    EXPECT_LE(form.StaticText1->geometry().right(), form.Button1->geometry().left());
    form_.reset();
    ResetAddressLines();
  }
}

}  // namespace
