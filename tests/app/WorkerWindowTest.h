// The window with its real worker against simulated instruments: a settings
// file with made-up firmware answers that the test and the simulator share,
// COM ports and HID devices of the test's own, the passes driven one by one.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qt/AdressenMain.h"
#include "Instrument.h"
#include "Link.h"
#include "WindowTestSupport.h"

class WorkerWindow : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The window with its timer stopped; each Pass() is one tick.
  TForm1& Make();
  // One tick, and waits until the pass it started has ended.
  bool Pass();
  // Ticks until the condition holds, at most `passes` ticks.
  bool PassUntil(const std::function<bool()>& condition, int passes = 10);

  // A simulated instrument of the type, served on COM2 or as a HID device.
  sim::Instrument& Attach(int type, sim::LinkKind kind = sim::LinkKind::Com);
  // The line of the selected page typed into the new-line edit.
  void Type(const QString& text);
  // "Save to instrument" and the pass that writes.
  void SaveToInstrument();

  std::vector<std::string> ErrorLog();

  TempFolder dir_;
  TempFolder languageDir_;
  sim::TempDir simDir_;
  std::unique_ptr<sim::Instrument> inst_;
  std::unique_ptr<sim::Link> link_;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<ModalAnswerer> answers_;
  std::atomic<int> passes_{0};
  std::atomic<bool> inPass_{false};
  QString savedFolder_;

 private:
  std::mutex logMutex_;
  std::vector<std::string> errors_;
};
