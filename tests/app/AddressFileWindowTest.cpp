// "Save to FILE" and "Load from FILE" in the window: the dialogs, the line
// being edited, other strides, and the error box.
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "AddressLines.h"
#include "FormState.h"
#include "LinkState.h"
#include "WorkerWindowTest.h"

namespace {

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

TEST_F(FileButtons, AnUnwritableTargetGivesTheErrorBox) {
  TForm1& form = Ready(24);
  answers_->FileAnswer = ChooseFile("/dev/full");
  form.Button4->click();
  // The replace question for the existing device, then the error.
  ASSERT_FALSE(answers_->boxes.empty());
  const auto& box = answers_->boxes.back();
  EXPECT_EQ(box.text, "E/A-Fehler 28");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
}

TEST_F(FileButtons, ACancelledDialogChangesNothing) {
  TForm1& form = Ready(24);
  StoreSlotText(NewLines, 0, 24, "Untouched");
  const LineBuffer before = NewLines;
  form.Button5->click();  // no FileAnswer: cancelled
  form.Button4->click();
  EXPECT_EQ(answers_->dialogs, 2);
  EXPECT_EQ(NewLines, before);
}

}  // namespace
