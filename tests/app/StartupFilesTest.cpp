// What the window reads at start-up that the user may have replaced by
// anything: the logo, the language file beside the program and the settings
// file are read only when they are regular files, and a settings file that
// LINEWRIGHT_CONFIG names but that is missing gets a warning box.
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "AddressLines.h"
#include "qt/AdressenMain.h"
#include "FormState.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "qt/SerThread.h"
#include "IrregularFile.h"
#include "WindowTestSupport.h"
#include "WorkerHost.h"

namespace {

class StartupFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    savedFolder_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work_.Path()));
    LogObserver = [this](int32_t level, const std::string& text) {
      if (level == 1) errors_.push_back(text);
    };
    unsetenv("LINEWRIGHT_CONFIG");
    setenv("XDG_CONFIG_HOME", work_.File("config").toLocal8Bit().constData(), 1);
  }
  void TearDown() override {
    form_.reset();
    QDir::setCurrent(savedFolder_);
    unsetenv("LINEWRIGHT_CONFIG");
    unsetenv("XDG_CONFIG_HOME");
    ResetAll();
  }
  static void ResetAll() {
    ResetAddressLines();
    ResetFormState();
    ResetLink();
    LogObserver = nullptr;
  }
  TForm1& Make() {
    form_ = std::make_unique<TForm1>(program_.Path(), QStringList{"linewright"});
    form_->Timer1->stop();
    return *form_;
  }
  bool Logged(const std::string& part) const {
    for (const std::string& e : errors_)
      if (e.find(part) != std::string::npos) return true;
    return false;
  }

  TempFolder program_;  // the program's folder, where adress.ini is looked up
  TempFolder work_;     // the working directory, where the logo is looked up
  QString savedFolder_;
  std::unique_ptr<TForm1> form_;
  std::vector<std::string> errors_;
};

// Before, a named pipe or a terminal in their place kept the window from
// ever appearing: their reads waited for bytes.
TEST_F(StartupFiles, LogoLanguageAndSettingsFilesThatAreNoRegularFilesArePassedOver) {
  for (IrregularKind kind : IrregularKinds) {
    SCOPED_TRACE(IrregularKindName(kind));
    const std::string what = std::string("this is a ") + IrregularKindName(kind) + ", not a regular file";
    IrregularFile logo(kind, work_.File("myimage.gif").toStdString());
    IrregularFile language(kind, program_.File("adress.ini").toStdString());
    IrregularFile settings(kind, work_.File("linewright.conf").toStdString());
    ASSERT_TRUE(logo.Made() && language.Made() && settings.Made());
    setenv("LINEWRIGHT_CONFIG", settings.Path().c_str(), 1);
    errors_.clear();
    BoxCatcher boxes;
    TForm1& form = Make();
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(form.Image1->pixmap().size(), QSize(277, 74));  // the built-in logo
    EXPECT_EQ(form.Button3->text(), "Save to instrument");    // the built-in texts
    EXPECT_TRUE(Logged("the logo picture " + logo.Path() + " is passed over: " + what));
    EXPECT_TRUE(Logged("the language file " + language.Path() + " is passed over: " + what));
    EXPECT_TRUE(Logged("the settings file " + settings.Path() + " is passed over: " + what));
    form_.reset();
  }
}

// Before, the heartbeat ticked while a box of the start-up was open, before
// the worker existed: a box read for longer than a tick took the window down.
TEST_F(StartupFiles, ABoxOfTheStartUpReadForLongerThanATickTicksNoWorker) {
  setenv("LINEWRIGHT_CONFIG", work_.File("no-such.conf").toStdString().c_str(), 1);
  QElapsedTimer shown;
  QTimer reader;  // closes the box after a tick and a half
  QObject::connect(&reader, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    if (!shown.isValid()) shown.start();
    if (shown.elapsed() > TickPeriod * 3 / 2) box->done(QMessageBox::Ok);
  });
  reader.start(10);
  TForm1& form = Make();
  EXPECT_TRUE(shown.isValid());
  ASSERT_NE(form.SerThread, nullptr);
  EXPECT_FALSE(form.SerThread->Started());  // the first tick after the start-up starts it
  form_.reset();
}

TEST_F(StartupFiles, ANamedSettingsFileThatIsMissingGetsAWarningBoxAndStartUpGoesOn) {
  const std::string missing = work_.File("no-such.conf").toStdString();
  setenv("LINEWRIGHT_CONFIG", missing.c_str(), 1);
  BoxCatcher boxes;
  TForm1& form = Make();
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.icons[0], QMessageBox::Warning);
  EXPECT_EQ(boxes.texts[0], SettingsFileMissingText);
  EXPECT_TRUE(form.Timer1 != nullptr && form.SerThread != nullptr);
  form_.reset();

  // The place it is looked for without LINEWRIGHT_CONFIG may hold none.
  unsetenv("LINEWRIGHT_CONFIG");
  BoxCatcher none;
  Make();
  EXPECT_TRUE(none.texts.empty());
}

}  // namespace
