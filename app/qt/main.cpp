// The program entry of the address editor.
#include <QApplication>
#include <QLocale>

#include <cstdio>
#include <cstdlib>

#include "qt/AdressenMain.h"
#include "FormState.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "qt/SerThread.h"

int main(int argc, char** argv) {
  LinkStartup();
  QApplication app(argc, argv);
  // Matches linewright.desktop, so the desktop shows the program's icon (Wayland).
  QGuiApplication::setDesktopFileName("linewright");
  LoadToolkitTranslations(QLocale::system());
  auto* form = new TForm1(QCoreApplication::applicationDirPath(), QCoreApplication::arguments());
  form->show();
  const int result = app.exec();

  // Closed through the close protocol: the worker has ended or is ending its
  // last instructions. Closed at once by a second close request: it may be in
  // the middle of a pass, and it ends with the process, without touching the
  // link module again.
  SerThreadClass* worker = form->SerThread;
  const bool ended = !worker->isRunning() || (CloseStage.load() >= 3 && worker->wait(QDeadlineTimer(2000)));
  if (!ended) {
    std::fflush(nullptr);
    std::_Exit(result);
  }
  delete form;
  LinkShutdown();
  return result;
}
