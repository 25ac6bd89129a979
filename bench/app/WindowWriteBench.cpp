// "Save to instrument" in the real window, on the offscreen platform, against
// the simulated instrument: from the click to the result box (the worker's
// write, its read-back and the 300 ms before the box), with the read-back and
// without it, five writes of each, for one model of each write path. The
// window's ticks are given by hand, so the one-second timer does not count.
//
//   lw_app_write_bench
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AddressLines.h"
#include "qt/AdressenMain.h"
#include "FormState.h"
#include "GacCommand.h"
#include "Instrument.h"
#include "InstrumentWorker.h"
#include "Link.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "qt/SerThread.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs the event loop until the condition holds; false after the bound.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  const auto end = Clock::now() + bound;
  while (!condition()) {
    if (Clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

struct Row {
  int type;
  sim::LinkKind kind;
  const char* name;
  const char* portOption;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int Run(const std::string& dir) {
  const std::string none = dir + "/none";
  std::system(("mkdir -p " + none).c_str());
  std::ofstream(dir + "/linewright.conf") << "[Firmware]\nSaveConfirmByte=0x5A\n";
  setenv("LINEWRIGHT_CONFIG", (dir + "/linewright.conf").c_str(), 1);
  setenv("LINEWRIGHT_COM1", (dir + "/absent").c_str(), 1);
  setenv("FAKE_FTD2XX_DIR", none.c_str(), 1);
  setenv("XDG_DATA_HOME", dir.c_str(), 1);  // the backups stay in the bench's folder

  // The result box, closed as soon as it is seen; when it was seen.
  std::optional<Clock::time_point> boxShown;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || boxShown) return;
    boxShown = Clock::now();
    if (box->text() != WriteDoneText) std::fprintf(stderr, "box: %s\n", box->text().toStdString().c_str());
    QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
  });
  answer.start(1);

  const Row rows[] = {
      {6, sim::LinkKind::Com, "type 6 (COM)", "PORT02"},
      {9, sim::LinkKind::Com, "type 9 (COM)", "PORT02"},
      {10, sim::LinkKind::Hid, "type 10 (HID)", "PORT00"},
  };
  std::printf("%-14s %16s %16s %12s\n", "model", "verified write", "no read-back", "read-back");
  for (const Row& row : rows) {
    ResetAddressLines();
    ResetFormState();
    ResetLink();
    ResetGacState();
    ResetInstrumentWorker();
    setenv("HIDBRIDGE_VIRTUAL_DIR", row.kind == sim::LinkKind::Hid ? dir.c_str() : none.c_str(), 1);
    sim::Options options;
    options.type = row.type;
    options.busyTime = std::chrono::milliseconds(50);
    sim::Instrument inst(options);
    inst.SetLine(0, "Benchmark line");
    auto link = sim::Serve(inst, row.kind, dir);
    setenv("LINEWRIGHT_COM2", link->Path().c_str(), 1);

    auto form = std::make_unique<TForm1>(QString::fromStdString(dir), QStringList{"linewright", row.portOption});
    form->Timer1->stop();
    std::atomic<bool> inPass{false};
    SerThreadClass* worker = form->SerThread;
    worker->OnPass = [&inPass, worker] {
      inPass = true;
      WorkerPass(*worker);
      inPass = false;
    };
    form->show();
    for (int tick = 0; tick < 10 && form->MaskEdit1->text() != "Benchmark line"; ++tick) {
      form->Timer1Timer();
      WaitFor([&] { return form->MaskEdit1->text() == "Benchmark line"; }, std::chrono::milliseconds(1500));
    }
    if (form->MaskEdit1->text() != "Benchmark line" || !WaitFor([&] { return form->Button3->isEnabled() && !inPass; })) {
      std::fprintf(stderr, "%s: lines not taken over\n", row.name);
      return 1;
    }

    std::vector<double> times[2];  // [0] with the read-back, [1] without
    for (int i = 0; i < 10; ++i) {
      const bool readBack = i % 2 == 0;
      ReadBackWrites = readBack;  // the worker waits for its next pass
      const QString line = QString("Bench write %1").arg(i);
      form->MaskEdit2->setText(line);
      boxShown.reset();
      const auto pressed = Clock::now();
      form->Button3->click();
      if (!WaitFor([&] { return boxShown.has_value() && !inPass; }) || inst.Line(0) != line.toStdString()) {
        std::fprintf(stderr, "%s: write %d failed\n", row.name, i);
        return 1;
      }
      times[readBack ? 0 : 1].push_back(Ms(*boxShown - pressed));
    }
    const double verified = Median(times[0]), unverified = Median(times[1]);
    std::printf("%-14s %13.1f ms %13.1f ms %9.1f ms\n", row.name, verified, unverified, verified - unverified);
    form.reset();
    CloseLink();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  LinkStartup();
  QApplication app(argc, argv);
  int status = 1;
  {
    sim::TempDir dir;
    status = Run(dir.Path());
  }
  LinkShutdown();
  return status;
}
