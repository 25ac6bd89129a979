#include "qt/AdressenMain.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

#include <filesystem>

#include "AddressFile.h"
#include "Backup.h"
#include "AddressLines.h"
#include "FormState.h"
#include "InstrumentWorker.h"
#include "FormModel.h"
#include "LanguageFile.h"
#include "StartupFiles.h"
#include "LinkState.h"
#include "PortOption.h"
#include "qt/SerThread.h"
#include "Windows1252.h"

TForm1* Form1 = nullptr;

// The built-in logo lives in this static library; its resource must be
// registered by hand (outside any namespace).
static void InitLogoResource() { Q_INIT_RESOURCE(logo); }

namespace {

constexpr const char* BuiltInLogo = ":/linewright/logo.gif";
constexpr int NoTypingLimit = 32767;  // QLineEdit's own default: no limit
constexpr const char* MissingFolderText = "%1\nThe folder does not exist. Check the path and try again.";
// Labels that follow their text in size; the others keep the size they got.
constexpr const char* AutoSizeProperty = "autoSize";
// The window's "MS Sans Serif" is drawn with Liberation Sans (fonts-liberation),
// which has Arial's widths, as the system font that stands in for it on
// Windows does; the wider default sans face of a Debian desktop pushes the
// eighth page tab past the right edge.
constexpr const char* WindowFamily = "MS Sans Serif";
constexpr const char* WindowFace = "Liberation Sans";
constexpr int WindowPixels = 11;
// The preview's "Courier" is drawn with a narrower fixed-pitch face
// (fonts-anonymous-pro): the Courier faces of a Debian desktop need 180 pixels
// for 23 characters and 15 for a line, and the box has 172 by 111.
constexpr const char* PreviewFamily = "Courier";
constexpr const char* PreviewFace = "Anonymous Pro";
constexpr int PreviewPixels = 13;
// The preview's text starts two pixels inside its frame, left and top; a
// framed label's own indent (half an "x") would leave room for seven lines.
constexpr int PreviewIndent = 2;

// The application's style, with the page tabs' room beside their captions
// cut to what the form's own tabs leave (Qt's styles leave 24 pixels: eight
// tabs of "Zeile1" would not fit the page control).
class NarrowTabsStyle : public QProxyStyle {
 public:
  static constexpr int TabMargin = 12;  // pixels beside a tab's caption, both sides together
  explicit NarrowTabsStyle(QObject* owner) { setParent(owner); }
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_TabBarTabHSpace) return TabMargin;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

QFont PixelFont(const char* family, int pixels, bool bold = false) {
  QFont font(family);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

}  // namespace

TForm1::TForm1(const QString& languageFolder, const QStringList& arguments, QWidget* parent)
    : QWidget(parent) {
  InitLogoResource();
  Form1 = this;
  CreateControls();
  std::vector<std::string> languages;
  for (const QString& language : QLocale::system().uiLanguages()) languages.push_back(language.toStdString());
  LanguageFilePath = QFile::decodeName(FindLanguageFile(QFile::encodeName(languageFolder).toStdString(), languages).c_str());
  FormCreate(arguments);
  FitAndCentre();
  // Typing goes to the new-line edit from the start.
  ZeilenChange();
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
  if (!SerThread) return;
  if (SerThread->isRunning()) {
    // Only tests get here with a running worker; the program ends its process
    // instead. Give the worker a bounded chance to end; a QThread destroyed
    // while it runs takes the process down, so a worker that stays is left.
    SerThread->RequestStop();
    SerThread->WakeUp();
    if (!SerThread->wait(QDeadlineTimer(5000))) return;
  }
  delete SerThread;
}

void TForm1::CreateControls() {
  setObjectName("Form1");
  setWindowTitle(QString::fromStdString(Model.Title));
  QFont::insertSubstitution(WindowFamily, WindowFace);
  setFont(PixelFont(WindowFamily, WindowPixels));

  auto staticText = [this](const char* name, int x, int y) {
    auto* label = new QLabel(this);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setProperty(AutoSizeProperty, true);
    label->move(x, y);
    SetStaticText(label, QString::fromStdString(Model.Text(name)));
    return label;
  };
  auto button = [this](const char* name, int x, int y, int w, int h) {
    auto* b = new QPushButton(QString::fromStdString(Model.Text(name)), this);
    b->setObjectName(name);
    b->setGeometry(x, y, w, h);
    b->setAutoDefault(false);
    return b;
  };
  auto lineEdit = [this](const char* name, int y) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setGeometry(18, y, 220, 27);
    edit->setMaxLength(LineEditLimit);
    edit->setFont(PixelFont("Arial", EditPixels, true));
    return edit;
  };

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setGeometry(5, 0, 289, 85);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setBackgroundRole(QPalette::Window);
  Panel1->setAutoFillBackground(true);

  Image1 = new QLabel(Panel1);
  Image1->setObjectName("Image1");
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setGeometry(6, 5, 277, 74);
  Image1->setPixmap(QPixmap(BuiltInLogo));

  Zeilen = new QTabWidget(this);
  Zeilen->setObjectName("Zeilen");
  Zeilen->setGeometry(0, 87, 431, 211);
  // All eight page tabs in one row, each as wide as its caption and a small
  // margin, so that longer captions of a language file fit as well.
  Zeilen->setUsesScrollButtons(false);
  Zeilen->setElideMode(Qt::ElideNone);
  Zeilen->tabBar()->setStyle(new NarrowTabsStyle(Zeilen));
  for (int k = 0; k < LineCount; ++k) {
    auto* page = new QWidget;
    page->setObjectName(QString("TabSheet%1").arg(k + 1));
    Zeilen->addTab(page, QString::fromStdString(Model.Text(page->objectName().toStdString())));
    TabSheets[k] = page;
  }
  Zeilen->setCurrentIndex(0);

  StaticText3 = staticText("StaticText3", 19, 124);
  MaskEdit1 = lineEdit("MaskEdit1", 141);
  MaskEdit1->setReadOnly(true);
  // Read-only looks read-only: the window's background, not an edit's.
  QPalette readOnly = MaskEdit1->palette();
  readOnly.setColor(QPalette::Base, readOnly.color(QPalette::Window));
  MaskEdit1->setPalette(readOnly);
  StaticText4 = staticText("StaticText4", 19, 172);
  MaskEdit2 = lineEdit("MaskEdit2", 189);
  MaskEdit2->setToolTip(NewLineHint);
  FitEditFont();

  StaticText5 = new QLabel(this);
  StaticText5->setObjectName("StaticText5");
  StaticText5->setTextFormat(Qt::PlainText);
  StaticText5->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  StaticText5->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont::insertSubstitution(PreviewFamily, PreviewFace);
  QFont courier = PixelFont(PreviewFamily, PreviewPixels);
  courier.setStyleHint(QFont::TypeWriter);
  courier.setFixedPitch(true);
  StaticText5->setFont(courier);
  StaticText5->setIndent(PreviewIndent);
  StaticText5->setGeometry(248, 112, 174, 113);

  StaticText2 = staticText("StaticText2", 19, 232);
  StaticText1 = staticText("StaticText1", 19, 256);
  StaticText1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  SetStaticText(StaticText1, " ");

  Button3 = button("Button3", 300, 228, 123, 25);
  Button4 = button("Button4", 300, 48, 123, 25);
  Button5 = button("Button5", 300, 8, 123, 25);
  Button1 = button("Button1", 353, 264, 75, 25);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(TickPeriod);

  setTabOrder(Zeilen, Button1);
  setTabOrder(Button1, MaskEdit1);
  setTabOrder(MaskEdit1, MaskEdit2);
  setTabOrder(MaskEdit2, Button3);
  setTabOrder(Button3, Button4);
  setTabOrder(Button4, Button5);

  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
  connect(Zeilen, &QTabWidget::currentChanged, this, &TForm1::PageChanged);
  connect(MaskEdit2, &QLineEdit::returnPressed, this, [this] { StepPage(1); });
  // The page keys work from anywhere in the window.
  const std::pair<QKeySequence, int32_t> pageKeys[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},       {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1}, {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
      {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1},
  };
  for (const auto& [keys, step] : pageKeys)
    connect(new QShortcut(keys, this), &QShortcut::activated, this, [this, step = step] { StepPage(step); });
}

void TForm1::FormCreate(const QStringList& arguments) {
  // 1. The file dialogs open in the folder that is current now.
  dialogFolder_ = QDir::currentPath();
  // 2. The logo of the working directory, if there is one.
  LoadLogo();
  // A settings file that LINEWRIGHT_CONFIG names but that is missing.
  if (const std::string missing = CheckSettingsFileAtStartup(); !missing.empty())
    ShowNotification(NotifySettingsFileMissing, missing);
  // 3. The language file beside the executable or, when there is none
  // there, the shipped one of the user's language, if there is one.
  if (Model.ApplyLanguageFile(QFile::encodeName(LanguageFilePath).toStdString())) ShowTexts();
  // 4. The worker, suspended until the first tick.
  SerThread = new SerThreadClass(this);
  // 5.
  IdleState = 3;
  // 6. The port range of the connect scan.
  std::vector<std::string> options;
  for (const QString& argument : arguments) options.push_back(argument.toLocal8Bit().toStdString());
  Model.ApplyArguments(options);
  // 7. The heartbeat, now that the worker is there: a box of the start-up
  // that the user reads for longer than a tick ticks no worker that is not.
  Timer1->start();
}

void TForm1::LoadLogo() {
  const QString path = QDir::current().filePath(LogoFileName);
  const std::optional<std::string> bytes = ReadLogoFile(QFile::encodeName(path).toStdString());
  if (!bytes) return;
  QByteArray data(bytes->data(), static_cast<qsizetype>(bytes->size()));
  QBuffer buffer(&data);
  QImageReader reader(&buffer, "gif");
  reader.setAutoDetectImageFormat(false);
  const QImage picture = reader.read();
  if (picture.isNull()) {
    QMessageBox::critical(this, "Fehler",
                          QString("The logo picture \"%1\" cannot be loaded as a GIF picture: %2. "
                                  "The built-in logo stays.")
                              .arg(QDir::toNativeSeparators(path), reader.errorString()));
    return;
  }
  Image1->setPixmap(QPixmap::fromImage(picture));
  Image1->resize(picture.size());  // the picture control takes the picture's size
}

void TForm1::FitAndCentre() {
  // The client area reaches to the right and lower edges of the controls.
  QRect content;
  for (QObject* child : children())
    if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) content |= w->geometry();
  setFixedSize(content.right() + 1, content.bottom() + 1);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void TForm1::ShowTexts() {
  setWindowTitle(QString::fromStdString(Model.Title));
  for (const FormControl& c : Model.Controls) {
    const QString text = QString::fromStdString(c.text);
    switch (c.kind) {
      case ComponentKind::Button:
        findChild<QPushButton*>(c.name)->setText(text);
        break;
      case ComponentKind::StaticText:
        if (c.key != 0) SetStaticText(findChild<QLabel*>(c.name), text);
        break;
      case ComponentKind::TabSheet:
        Zeilen->setTabText(Zeilen->indexOf(findChild<QWidget*>(c.name)), text);
        break;
      default:
        break;
    }
  }
}

void TForm1::FitEditFont() {
  // The text's room: the edit less its frame and the edit's own margins.
  QStyleOptionFrame option;
  option.initFrom(MaskEdit2);
  option.lineWidth = MaskEdit2->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, MaskEdit2);
  const int room = MaskEdit2->style()->subElementRect(QStyle::SE_LineEditContents, &option, MaskEdit2).width() -
                   2 * 2 - 1;  // QLineEdit's horizontal margins, and the cursor
  const int pixels = FittingPixels(EditPixels, EditSmallest, [&](int32_t size) {
    return QFontMetrics(PixelFont("Arial", size, true)).horizontalAdvance(EditWidest) <= room;
  });
  for (QLineEdit* edit : {MaskEdit1, MaskEdit2}) edit->setFont(PixelFont("Arial", pixels, true));
}

void TForm1::SetStaticText(QLabel* label, const QString& text) {
  label->setText(text);
  if (label->property(AutoSizeProperty).toBool()) label->adjustSize();
}

namespace {

// The file dialogs of the address file. Qt's own dialog accepts a file name in
// a folder that does not exist; this one insists that the folder exists, and
// stays open until the user names one that does (or cancels).
class AddressFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  void accept() override {
    const QFileInfo chosen(selectedFiles().value(0));
    if (!chosen.isDir() && !QFileInfo(chosen.absolutePath()).isDir()) {
      QMessageBox::warning(this, windowTitle(),
                           QString(MissingFolderText).arg(QDir::toNativeSeparators(chosen.absolutePath())));
      return;
    }
    QFileDialog::accept();
  }
};

}  // namespace

QFileDialog* TForm1::MakeDialog(const char* name, bool save) {
  auto* dialog = new AddressFileDialog(this);
  dialog->setObjectName(name);
  dialog->setDirectory(dialogFolder_);
  // The open dialog proposes only a file that is there.
  if (save || QFileInfo(QDir(dialogFolder_).filePath(AddressFileName)).isFile()) dialog->selectFile(AddressFileName);
  dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Qt's own dialog on every platform: no read-only check box, no filter, and
  // it asks before replacing an existing file.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setSizeGripEnabled(true);
  // The backups and the unsaved files one click away in the side bar.
  const QString backups = QFile::decodeName(BackupFolder().c_str());
  std::error_code ignored;
  std::filesystem::create_directories(BackupFolder(), ignored);
  QList<QUrl> places = dialog->sidebarUrls();
  if (QFileInfo(backups).isDir() && !places.contains(QUrl::fromLocalFile(backups)))
    places.append(QUrl::fromLocalFile(backups));
  dialog->setSidebarUrls(places);
  return dialog;
}

QFileDialog* TForm1::SaveDialog1() {
  if (!saveDialog_) saveDialog_ = MakeDialog("SaveDialog1", true);
  return saveDialog_;
}

QFileDialog* TForm1::OpenDialog1() {
  if (!openDialog_) openDialog_ = MakeDialog("OpenDialog1", false);
  return openDialog_;
}

void TForm1::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  FormCloseQuery(canClose);
  if (canClose) {
    Timer1->stop();
    // Typed lines that the instrument does not hold go into a file first.
    const WindowBox kept = Model.KeepTypedLines(MaskEdit2->text().toStdString());
    if (kept.shown) {
      QMessageBox box(QMessageBox::Warning, kept.box.title, QString::fromStdString(kept.box.text), QMessageBox::Ok, this);
      box.setInformativeText(QString::fromStdString(kept.detail));
      box.exec();
    }
    event->accept();
  } else {
    event->ignore();
  }
}

void TForm1::FormCloseQuery(bool& canClose) {
  // Refused once: the ticks stop the worker first, then close the window.
  if (!Model.CloseQuery()) {
    canClose = false;
    SetTimerPeriod(Model.TimerPeriod());
    // The lines of a write stay where they are until it has ended.
    if (Model.ClosingAfterWrite()) setCursor(Qt::WaitCursor);
  }
}

void TForm1::Timer1Timer() { Model.TimerTick(*this, *SerThread); }

void TForm1::Button1Click() { close(); }

void TForm1::SetTimerPeriod(int32_t milliseconds) { Timer1->setInterval(milliseconds); }

void TForm1::keyPressEvent(QKeyEvent* event) {
  // Exit is the window's cancel button: Esc presses it.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    Button1->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TForm1::PageChanged(int index) {
  // Zeilen reports only the new page: the line of the page being left is
  // stored first, then the new one shown.
  Model.ChangePage(index, MaskEdit2->text().toStdString());
  ShowPreview();
  ZeilenChange();
}

void TForm1::StepPage(int32_t step) { Zeilen->setCurrentIndex(Model.StepPage(step)); }

void TForm1::ZeilenChange() {
  ShowOldLine();
  // The whole line selected, shown from its first character.
  const QString line = QString::fromStdString(Model.NewLineText());
  MaskEdit2->setText(line);
  MaskEdit2->setSelection(line.size(), -line.size());
  MaskEdit2->setFocus();
}

void TForm1::ShowOldLine() {
  MaskEdit1->setText(QString::fromStdString(Model.OldLineText()));
  MaskEdit1->setCursorPosition(0);
}

void TForm1::ZeilenChanging(bool& allowChange) {
  allowChange = true;
  Model.StoreEditedLine(*this);
}

std::string TForm1::EditedLine() const { return MaskEdit2->text().toStdString(); }

void TForm1::ShowPreview() { StaticText5->setText(QString::fromStdString(Model.PreviewText())); }

void TForm1::Button3Click() { Model.SaveToInstrument(*this, *SerThread); }

QString TForm1::ChosenFile(QFileDialog* dialog) {
  const QString path = dialog->selectedFiles().value(0);
  const QFileInfo chosen(path);
  dialog->setDirectory(chosen.absolutePath());
  dialog->selectFile(chosen.fileName());
  return path;
}

void TForm1::ShowFileError(const std::string& text) {
  QMessageBox::critical(this, "Fehler", QString::fromStdString(text));
}

bool TForm1::ChooseFile(bool save, std::string& path) {
  QFileDialog* dialog = save ? SaveDialog1() : OpenDialog1();
  if (dialog->exec() != QDialog::Accepted) return false;
  path = QFile::encodeName(ChosenFile(dialog)).toStdString();
  return true;
}

void TForm1::ShowNotification(uint8_t kind, const std::string& detail) {
  if (kind == NotifyGeometry) {
    // Pages 4 to 8 only for the models with eight lines; typing stops where
    // the slot's NUL must go.
    // Hiding the selected page moves the selection: that is no page change
    // of the user's, and the edit it leaves belongs to the old geometry, so
    // nothing is stored; the edits show the line of the page now selected.
    Model.ApplyGeometry();
    {
      const QSignalBlocker quiet(Zeilen);
      for (int k = 3; k < LineCount; ++k) Zeilen->setTabVisible(k, Model.PageVisible(k));
    }
    if (Zeilen->currentIndex() != Model.ShownPage()) {
      Model.SelectWithoutStore(Zeilen->currentIndex());
      ZeilenChange();
    }
    const int32_t limit = Model.TypingLimit();
    MaskEdit2->setMaxLength(limit < 0 ? NoTypingLimit : limit);
    return;
  }
  NotificationBox box;
  if (!NotificationBoxFor(kind, box)) return;
  // A close waits for the write's end: the program ends without further boxes.
  if (Model.ClosingAfterWrite()) return;
  static constexpr QMessageBox::Icon Icons[] = {QMessageBox::Critical, QMessageBox::Warning, QMessageBox::Information};
  QMessageBox message(Icons[static_cast<int>(box.icon)], box.title, QString::fromStdString(box.text),
                      box.abortButton ? QMessageBox::Abort : QMessageBox::Ok, this);
  if (!detail.empty()) message.setInformativeText(QString::fromStdString(detail));
  message.exec();
}

void TForm1::DrawStatus() {
  // A path too long for the room beside Exit keeps its file name and loses
  // the start of its folder; the tooltip has it whole.
  const QString text = QString::fromStdString(Model.StatusText());
  const QFontMetrics metrics = StaticText1->fontMetrics();
  const int room = StatusRoom - 2 * StaticText1->frameWidth() - 2 * StaticText1->margin();
  QString shown = metrics.elidedText(text, Qt::ElideRight, room);
  if (!Model.StatusTip().empty() && shown != text) {
    const qsizetype cut = text.lastIndexOf(QDir::separator()) + 1;
    const QString name = text.mid(cut);
    shown = metrics.elidedText(text.left(cut), Qt::ElideLeft, std::max(0, room - metrics.horizontalAdvance(name))) + name;
  }
  SetStaticText(StaticText1, shown);
  StaticText1->setToolTip(QString::fromStdString(Model.StatusTip()));
}

void TForm1::ShowBusy(bool busy) {
  if (busy)
    setCursor(Qt::BusyCursor);
  else if (!Model.ClosingAfterWrite())
    unsetCursor();
}

QTranslator* LoadToolkitTranslations(const QLocale& language) {
  auto* qt = new QTranslator(QCoreApplication::instance());
  if (qt->load(language, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
      QCoreApplication::installTranslator(qt))
    return qt;
  delete qt;
  return nullptr;
}

void TForm1::EnableButtons(uint8_t buttons, bool enabled) {
  Model.EnableButtons(buttons, enabled);
  Button3->setEnabled(Model.ButtonEnabled(SaveToInstrumentButton));
  Button4->setEnabled(Model.ButtonEnabled(SaveToFileButton));
  Button5->setEnabled(Model.ButtonEnabled(LoadFromFileButton));
}

