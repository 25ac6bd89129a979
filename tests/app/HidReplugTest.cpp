// A HID instrument plugged in again under another device path, after the
// bridge library's device table had been filled by earlier searches: the
// window's worker finds it again without a restart.
#include <QLineEdit>

#include <gtest/gtest.h>

#include "InstrumentWorker.h"
#include "LinkState.h"
#include "WorkerWindowTest.h"

namespace {

TEST_F(WorkerWindow, HidInstrumentBackUnderAnotherNameIsFoundAgain) {
  TForm1& form = Make();
  // First a device that carries the marker but names no model the program
  // knows: each connect attempt finds it in the search (twice, the two
  // searches of one attempt) and then gives up. Five attempts would fill the
  // library's ten slots.
  sim::Options unknown;
  unknown.type = 10;
  unknown.identification = "KalmitronVA bootloader\r";
  inst_ = std::make_unique<sim::Instrument>(unknown);
  link_ = sim::Serve(*inst_, sim::LinkKind::Hid, simDir_.Path());
  setenv("HIDBRIDGE_VIRTUAL_DIR", simDir_.Path().c_str(), 1);
  for (int attempt = 0; attempt < 6; ++attempt) ASSERT_TRUE(Pass());
  ASSERT_EQ(WorkerState, RetryState);
  ASSERT_EQ(ActivePort, -1);

  // Unplugged; one attempt while it is away.
  link_.reset();
  ASSERT_TRUE(Pass());
  // Plugged in again under another device path, now the instrument itself.
  sim::Options known;
  known.type = 10;
  inst_ = std::make_unique<sim::Instrument>(known);
  inst_->SetLine(0, "Back again");
  link_ = sim::Serve(*inst_, sim::LinkKind::Hid, simDir_.Path(), "KVA-2");
  EXPECT_TRUE(PassUntil([&] { return form.MaskEdit1->text() == "Back again"; }, 4));
  EXPECT_EQ(ActivePort, 0);
  EXPECT_EQ(InstrumentType, 10);
}

}  // namespace
