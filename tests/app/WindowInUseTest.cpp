// The window with its worker as a technician meets it: the status line while
// it searches, lines loaded before any instrument was found, and a second
// close while a write is under way.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "AddressLines.h"
#include "Backup.h"
#include "InstrumentWorker.h"
#include "Instrument.h"
#include "WorkerWindowTest.h"

namespace {

using namespace std::chrono_literals;


class InUse : public WorkerWindow {
 public:
  using WorkerWindow::answers_;
  using WorkerWindow::PassUntil;

 protected:
  void SetUp() override {
    WorkerWindow::SetUp();
    RemoveUnsavedFiles();
  }
};

TEST_F(InUse, ALineTypedBeforeAnyInstrumentIsKeptWhenItsLinesReplaceIt) {
  TForm1& form = Make();
  ASSERT_TRUE(Pass());  // no instrument: its box, then the search goes on
  ASSERT_TRUE(WaitFor([&] { return answers_->boxes.size() == 1; }));
  EXPECT_EQ(form.StaticText1->text(), "searching ...");
  EXPECT_NE(form.cursor().shape(), Qt::BusyCursor) << "the busy cursor stayed after the connect";

  // Typed while no instrument is there: the edit has no slot for it yet.
  form.MaskEdit2->setText("Typed early");
  Attach(6).SetLine(0, "Line one");
  ASSERT_TRUE(PassUntil([&] { return form.MaskEdit1->text() == "Line one"; }, 3));
  const auto kept = UnsavedFiles();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(Contents(kept[0]).substr(0, 12), std::string("Typed early", 12));
  EXPECT_TRUE(WaitFor([&] { return form.StaticText1->toolTip() == QString::fromStdString(kept[0].string()); }));
}

// Save to instrument, then two close requests while the write is under way;
// `fails`: the instrument stops answering in the write.
void CloseDuringAWrite(InUse& test, TForm1& form, sim::Instrument& inst, bool fails) {
  form.show();
  inst.SetLine(0, "Line one");
  ASSERT_TRUE(test.PassUntil([&] { return form.MaskEdit1->text() == "Line one"; }, 3));
  ASSERT_TRUE(WaitFor([&] { return form.Button3->isEnabled(); }));
  sim::Faults slow;
  slow.late = 40ms;  // a write long enough to close the window in it
  if (fails) slow.silentFrom = sim::Step::WriteDone;
  inst.SetFaults(slow);
  form.MaskEdit2->setText("Written at the close");
  form.Button3->click();
  ASSERT_TRUE(WaitFor([&] { return WriteInFlight.load(); }));
  test.answers_->boxes.clear();
  EXPECT_FALSE(form.close());
  EXPECT_FALSE(form.close()) << "the second close did not wait for the write";
  EXPECT_TRUE(form.isVisible());
  // The ticks close the window once the write's exchanges have ended.
  ASSERT_TRUE(WaitFor(
      [&] {
        if (form.isVisible()) form.Timer1Timer();
        return !form.isVisible();
      },
      20s));
  EXPECT_FALSE(WriteInFlight.load());
  EXPECT_TRUE(test.answers_->boxes.empty()) << test.answers_->boxes.front().text;
  if (!fails) EXPECT_EQ(inst.Line(0), "Written at the close");
  const auto kept = UnsavedFiles();
  ASSERT_EQ(kept.size(), fails ? 1u : 0u);
  if (fails) EXPECT_EQ(Contents(kept[0]).substr(0, 20), "Written at the close");
}

TEST_F(InUse, ASecondCloseDuringAWriteWaitsForItsEndThenEndsWithoutBoxes) {
  TForm1& form = Make();
  CloseDuringAWrite(*this, form, Attach(6), false);
}

TEST_F(InUse, ASecondCloseDuringAFailingWriteKeepsTheLinesFirst) {
  TForm1& form = Make();
  CloseDuringAWrite(*this, form, Attach(6), true);
}

}  // namespace
