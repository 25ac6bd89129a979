#include "WorkerWindowTest.h"

#include <stdlib.h>

#include <QLineEdit>
#include <QTabWidget>

#include <cstdio>
#include <filesystem>

#include "AddressLines.h"
#include "FormState.h"
#include "Firmware.h"
#include "GacCommand.h"
#include "InstrumentWorker.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "qt/SerThread.h"

namespace {

// Made-up handshake rules and save byte: no instrument uses them.
uint8_t Answer1(uint8_t c) { return static_cast<uint8_t>(c * 5 + 11); }
uint8_t Answer2(uint8_t c) { return static_cast<uint8_t>((c ^ 0x3C) + 7); }
constexpr int SaveConfirm = 0xB4;

void ResetAll() {
  ResetAddressLines();
  ResetFormState();
  ResetLink();
  ResetGacState();
  ResetInstrumentWorker();
}

const char* const Variables[] = {"LINEWRIGHT_CONFIG", "LINEWRIGHT_COM1", "LINEWRIGHT_COM2", "HIDBRIDGE_VIRTUAL_DIR",
                                 "FAKE_FTD2XX_DIR"};

}  // namespace

void WorkerWindow::SetUp() {
  ResetAll();
  if (!SerialPort) LinkStartup();
  const QString settings = dir_.File("linewright.conf");
  dir_.Write("linewright.conf", QByteArray("[Firmware]\nHandshakeAnswer1=") + AnswerTableText(Answer1).c_str() +
                                    "\nHandshakeAnswer2=" + AnswerTableText(Answer2).c_str() +
                                    "\nSaveConfirmByte=" + QByteArray::number(SaveConfirm) + "\n");
  setenv("LINEWRIGHT_CONFIG", settings.toLocal8Bit().constData(), 1);
  // Nothing of this machine takes part: absent COM ports, no adapter, no HID device.
  setenv("LINEWRIGHT_COM1", dir_.File("absent-COM1").toLocal8Bit().constData(), 1);
  setenv("LINEWRIGHT_COM2", dir_.File("absent-COM2").toLocal8Bit().constData(), 1);
  QDir(dir_.Path()).mkdir("none");
  setenv("HIDBRIDGE_VIRTUAL_DIR", dir_.File("none").toLocal8Bit().constData(), 1);
  setenv("FAKE_FTD2XX_DIR", dir_.File("none").toLocal8Bit().constData(), 1);
  // A short scan: COM2 first, then 0 to 2.
  LastPort = 2;
  PreferredPort = 2;
  LogObserver = [this](int32_t level, const std::string& text) {
    if (level != 1) return;
    std::lock_guard lock(logMutex_);
    errors_.push_back(text);
  };
  answers_ = std::make_unique<ModalAnswerer>();
  // The file dialogs open in the working directory: the test's own.
  savedFolder_ = QDir::currentPath();
  QDir::setCurrent(dir_.Path());
}

void WorkerWindow::TearDown() {
  // No pass may be waiting for the main thread when the window goes.
  WaitFor([this] { return !inPass_.load(); }, std::chrono::seconds(20));
  form_.reset();
  answers_.reset();
  link_.reset();
  inst_.reset();
  CloseLink();
  ResetAll();
  for (const char* v : Variables) unsetenv(v);
  QDir::setCurrent(savedFolder_);
}

TForm1& WorkerWindow::Make() {
  form_ = std::make_unique<TForm1>(languageDir_.Path(), QStringList{"linewright"});
  form_->Timer1->stop();
  SerThreadClass* worker = form_->SerThread;
  // The worker's own pass, counted.
  worker->OnPass = [this, worker] {
    inPass_ = true;
    WorkerPass(*worker);
    inPass_ = false;
    ++passes_;
  };
  return *form_;
}

bool WorkerWindow::Pass() {
  const int before = passes_.load();
  form_->Timer1Timer();
  const bool ended = WaitFor([&] { return passes_.load() > before && !inPass_.load(); }, std::chrono::seconds(20));
  // What the pass queued for the window (the button states) is shown now.
  QCoreApplication::processEvents();
  return ended;
}

bool WorkerWindow::PassUntil(const std::function<bool()>& condition, int passes) {
  for (int i = 0; i < passes && !condition(); ++i)
    if (!Pass()) return false;
  return condition();
}

sim::Instrument& WorkerWindow::Attach(int type, sim::LinkKind kind) {
  sim::Options options;
  options.type = type;
  options.busyTime = std::chrono::milliseconds(50);
  // A silent HID instrument costs a read this long, not the bridge's 2 s.
  options.hidReadLimit = std::chrono::milliseconds(250);
  inst_ = std::make_unique<sim::Instrument>(options);
  link_ = sim::Serve(*inst_, kind, simDir_.Path());
  if (kind == sim::LinkKind::Com) setenv("LINEWRIGHT_COM2", link_->Path().c_str(), 1);
  if (kind == sim::LinkKind::Hid) setenv("HIDBRIDGE_VIRTUAL_DIR", simDir_.Path().c_str(), 1);
  return *inst_;
}

void WorkerWindow::Type(const QString& text) { form_->MaskEdit2->setText(text); }

void WorkerWindow::SaveToInstrument() {
  ASSERT_TRUE(form_->Button3->isEnabled());
  const int before = passes_.load();
  form_->Button3->click();  // wakes the worker itself
  ASSERT_TRUE(WaitFor([&] { return passes_.load() > before && !inPass_.load(); }, std::chrono::seconds(20)));
  QCoreApplication::processEvents();
}

std::vector<std::string> WorkerWindow::ErrorLog() {
  std::lock_guard lock(logMutex_);
  return errors_;
}
