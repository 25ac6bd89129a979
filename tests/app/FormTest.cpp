// The main window: its controls against the form's table, the language file,
// the logo, the port option, the close protocol and the editing of lines.
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "AddressLines.h"
#include "qt/AdressenMain.h"
#include "Backup.h"
#include "FormState.h"
#include "InstrumentWorker.h"
#include "IniFile.h"
#include "LanguageFile.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "qt/SerThread.h"
#include "WindowTestSupport.h"
#include "WorkerHost.h"
#include "Windows1252.h"

namespace {

// Builds the real main window in temporary folders and checks it from outside, through its
// controls, the global form and link state, and the files it leaves. Make stops the window's timer
// and replaces the worker's pass with a counter, so a test calls Timer1Timer itself and decides
// when the worker starts, runs and stops. Files that the window reads at creation must be written
// before Make. Since the state is global, it is reset around each test, and tests that build
// several windows reset it between them too.
class Form : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    // The current directory belongs to the whole process, so the old one is kept for TearDown to
    // restore.
    savedFolder_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work_.Path()));
  }
  void TearDown() override {
    // The window goes first, so that no window of this test is left when the globals it works with
    // are reset.
    form_.reset();
    QDir::setCurrent(savedFolder_);
    ResetAll();
  }
  static void ResetAll() {
    ResetAddressLines();
    ResetFormState();
    ResetLink();
  }

  // The window with its timer stopped, so that the test gives the ticks.
  TForm1& Make(const QStringList& arguments = {"linewright"}) {
    // The new window is complete before the assignment destroys one still held here. Tests that
    // must not have two windows at once reset form_ before they call Make again.
    form_ = std::make_unique<TForm1>(languageFolder_.Path(), arguments);
    form_->Timer1->stop();
    // Set before the first tick starts the thread, so the worker never runs its usual pass in
    // these tests unless a test replaces this hook in turn.
    form_->SerThread->OnPass = [this] { ++passes_; };
    return *form_;
  }
  void WriteLanguageFile(const QByteArray& text) { languageFolder_.Write("adress.ini", text); }

  TempFolder languageFolder_;
  TempFolder work_;  // the working directory, where the logo is looked up
  QString savedFolder_;
  std::unique_ptr<TForm1> form_;
  // Counted up on the worker's thread and read on the test's thread, hence atomic.
  std::atomic<int> passes_{0};
};

// ---- the controls ----------------------------------------------------------

struct ControlRow {
  const char* name;
  const char* className;
  const char* parent;
  int x, y, w, h;  // w = 0: sized to its text
  // A nullptr means that the text is neither compared nor collected by AllTexts, while an empty
  // string is a text that the control must really have.
  const char* text;
};

// Positions count from the parent, as QWidget::pos() does: the 6, 5 of Image1 is measured inside
// Panel1, and the other positions inside the form. AllTexts goes through the same rows to collect
// the captions.
const ControlRow FormTable[] = {
    {"Panel1", "QFrame", "Form1", 5, 0, 289, 85, nullptr},
    {"Image1", "QLabel", "Panel1", 6, 5, 277, 74, nullptr},
    {"Zeilen", "QTabWidget", "Form1", 0, 87, 431, 211, nullptr},
    {"StaticText3", "QLabel", "Form1", 19, 124, 0, 0, "Old line:"},
    {"MaskEdit1", "QLineEdit", "Form1", 18, 141, 220, 27, ""},
    {"StaticText4", "QLabel", "Form1", 19, 172, 0, 0, "New line:"},
    {"MaskEdit2", "QLineEdit", "Form1", 18, 189, 220, 27, ""},
    {"StaticText5", "QLabel", "Form1", 248, 112, 174, 113, ""},
    {"StaticText2", "QLabel", "Form1", 19, 232, 0, 0, "Version:"},
    {"StaticText1", "QLabel", "Form1", 19, 256, 0, 0, " "},
    {"Button3", "QPushButton", "Form1", 300, 228, 123, 25, "Save to instrument"},
    {"Button4", "QPushButton", "Form1", 300, 48, 123, 25, "Save to FILE"},
    {"Button5", "QPushButton", "Form1", 300, 8, 123, 25, "Load from FILE"},
    {"Button1", "QPushButton", "Form1", 353, 264, 75, 25, "Exit"},
};

// Tries the three classes that carry a text. For another class, and for a null pointer, the casts
// all give null and the result is an empty string.
QString TextOf(QWidget* w) {
  if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  return {};
}

TEST_F(Form, ControlsMatchTheFormTable) {
  TForm1& form = Make();
  EXPECT_EQ(form.windowTitle(), "Adress for KALMITRON & TESSAVINOR");
  EXPECT_EQ(form.font().family(), "MS Sans Serif");
  EXPECT_EQ(form.font().pixelSize(), 11);
  for (const ControlRow& row : FormTable) {
    SCOPED_TRACE(row.name);
    auto* w = form.findChild<QWidget*>(row.name);
    // Has to end the test here, because the lines below use the pointer.
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->metaObject()->className(), row.className);
    EXPECT_EQ(w->parentWidget()->objectName(), row.parent);
    EXPECT_EQ(w->pos(), QPoint(row.x, row.y));
    if (row.w) {
      EXPECT_EQ(w->size(), QSize(row.w, row.h));
    } else {
      EXPECT_EQ(w->size(), w->sizeHint());  // sized to its text
    }
    if (row.text) {
      EXPECT_EQ(TextOf(w), row.text);
    }
  }
  // The edits and the preview lie over the pages, one pair for all lines.
  EXPECT_EQ(form.Zeilen->count(), 8);
  EXPECT_EQ(form.Zeilen->currentIndex(), 0);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(form.Zeilen->widget(k)->objectName(), QString("TabSheet%1").arg(k + 1));
    EXPECT_EQ(form.Zeilen->tabText(k), QString("Line%1").arg(k + 1));
    EXPECT_TRUE(form.Zeilen->widget(k)->children().isEmpty());
  }
  for (QLineEdit* edit : {form.MaskEdit1, form.MaskEdit2}) {
    EXPECT_EQ(edit->maxLength(), 23);
    EXPECT_EQ(edit->font().family(), "Arial");
    // 16 pixels, or the nearest smaller size that holds 23 capitals.
    const int room = edit->width() - 2 * 2 - 2 * 2;  // the frame, the edit's margins
    const auto width = [](int pixels) {
      QFont font("Arial");
      font.setPixelSize(pixels);
      font.setBold(true);
      return QFontMetrics(font).horizontalAdvance(EditWidest);
    };
    EXPECT_LE(edit->font().pixelSize(), 16);
    EXPECT_LE(width(edit->font().pixelSize()), room);
    // A smaller font is accepted just when it was needed: one pixel more must come within 5 pixels
    // of the room or pass it. For an edit of 220 pixels the room is 220 - 4 - 4 = 212, so the next
    // size has to measure more than 207.
    if (edit->font().pixelSize() < 16) EXPECT_GT(width(edit->font().pixelSize() + 1), room - 5);
    EXPECT_TRUE(edit->font().bold());
  }
  EXPECT_TRUE(form.MaskEdit1->isReadOnly());
  EXPECT_FALSE(form.MaskEdit2->isReadOnly());
  EXPECT_EQ(form.MaskEdit2->toolTip(), "max. 23 Characters");
  EXPECT_EQ(form.StaticText5->font().family(), "Courier");
  EXPECT_EQ(form.StaticText5->font().pixelSize(), 13);
  // font() returns what was asked for, whereas QFontInfo tells which font the system really chose.
  // If Courier is replaced, the replacement must still have a fixed pitch, or the preview's
  // columns would not line up.
  EXPECT_TRUE(QFontInfo(form.StaticText5->font()).fixedPitch());
  for (QLabel* sunken : {form.StaticText5, form.StaticText1}) EXPECT_EQ(sunken->frameShadow(), QFrame::Sunken);
  EXPECT_EQ(form.Image1->pixmap().size(), QSize(277, 74));  // the built-in logo
  for (QPushButton* b : {form.Button3, form.Button4, form.Button5, form.Button1}) EXPECT_TRUE(b->isEnabled());
  auto* timer = form.findChild<QTimer*>("Timer1");
  ASSERT_EQ(timer, form.Timer1);
  EXPECT_EQ(timer->interval(), 1000);
  // The client area fits the content: Zeilen reaches furthest right and down.
  EXPECT_EQ(form.size(), QSize(431, 298));
  EXPECT_EQ(IdleState, 3);
  EXPECT_EQ(CloseStage.load(), 0);
  EXPECT_EQ(MessageTexts.at(100), "COM1 and COM2 not available");
  EXPECT_EQ(MessageTexts.at(102), "no instrument found");
  EXPECT_EQ(MessageTexts.at(103), "write error");
  EXPECT_EQ(MessageTexts.at(104), "no adress memory");
}

TEST_F(Form, TimerRunsFromCreation) {
  // Built without Make, which would stop the timer that is checked here.
  TForm1 form(languageFolder_.Path(), {"linewright"});
  EXPECT_TRUE(form.Timer1->isActive());
  form.Timer1->stop();
}

TEST_F(Form, FileDialogsStartInTheStartUpFolder) {
  TForm1& form = Make();
  // The working directory changes after the window exists, so dialogs that took the directory
  // current at their first use would start in the wrong folder. The comparison uses canonical
  // paths because the temporary folder may be reached through a symbolic link.
  QDir::setCurrent(languageFolder_.Path());
  for (QFileDialog* dialog : {form.SaveDialog1(), form.OpenDialog1()})
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(work_.Path()).canonicalPath());
  // The save dialog proposes the usual name; the open dialog no file that is not there.
  EXPECT_TRUE(form.SaveDialog1()->selectedFiles().value(0).endsWith("adress.txt"));
  EXPECT_FALSE(form.OpenDialog1()->selectedFiles().value(0).endsWith("adress.txt"));
  // Both have the backups folder in their side bar.
  const QUrl backups = QUrl::fromLocalFile(QString::fromStdString(BackupFolder()));
  EXPECT_TRUE(form.SaveDialog1()->sidebarUrls().contains(backups));
  EXPECT_TRUE(form.OpenDialog1()->sidebarUrls().contains(backups));
  EXPECT_EQ(form.SaveDialog1()->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(form.OpenDialog1()->fileMode(), QFileDialog::ExistingFile);
}

// A QTabWidget hands its focus to its tab bar, so the focus widget is then a child of Zeilen and
// is reported as Zeilen. Without any focus the result is null.
QWidget* FocusedControl(TForm1& form) {
  QWidget* w = QApplication::focusWidget();
  if (w && w->parentWidget() == form.Zeilen) return form.Zeilen;  // its tab bar
  return w;
}

TEST_F(Form, TabKeyFollowsTheFocusOrder) {
  TForm1& form = Make();
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.Zeilen->setFocus();
  ASSERT_TRUE(WaitFor([&] { return FocusedControl(form) == form.Zeilen; }));
  const std::vector<QWidget*> order = {form.Button1, form.MaskEdit1, form.MaskEdit2, form.Button3,
                                       form.Button4, form.Button5, form.Zeilen};
  for (QWidget* expected : order) {
    // The key goes to whatever has the focus now, so each step starts where the last one ended.
    // The list ends with Zeilen, where the round began.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(FocusedControl(form), expected) << expected->objectName().toStdString();
  }
}

// ---- every text fits its control -------------------------------------------

// The visible character of the window's code page that is widest in the font
// (the first of several as wide).
QString WidestCharacter(const QFont& font) {
  const QFontMetrics metrics(font);
  QString widest;
  for (int byte = 0x21; byte <= 0xFF; ++byte) {
    const char32_t unicode = Cp1252ToUnicode(byte);
    // The check is on the code point and not on the byte: byte 0x80 is the euro sign, U+20AC, and
    // stays in, while a byte that maps into U+0080 to U+00A0 has nothing visible to measure.
    if (byte == 0x7F || (unicode >= 0x80 && unicode <= 0xA0) || unicode == 0xAD) continue;  // controls and blanks
    const QString ch = QString::fromStdU32String(std::u32string(1, Cp1252ToUnicode(byte)));
    if (widest.isEmpty() || metrics.horizontalAdvance(ch) > metrics.horizontalAdvance(widest)) widest = ch;
  }
  return widest;
}

// Where a label lays out its text: the contents without the indent that a
// framed label keeps on its aligned sides.
QRect TextArea(const QLabel& label) {
  QRect area = label.contentsRect().adjusted(label.margin(), label.margin(), -label.margin(), -label.margin());
  int indent = label.indent();
  // Follows QLabel's own rule: a negative indent on a framed label stands for half the width of an
  // 'x', less the margin. Leaving it out would make the area look larger than the one the text
  // really gets.
  if (indent < 0 && label.frameWidth() > 0) indent = QFontMetrics(label.font()).horizontalAdvance(QChar('x')) / 2 - label.margin();
  if (indent > 0) area.adjust(label.alignment() & Qt::AlignLeft ? indent : 0, label.alignment() & Qt::AlignTop ? indent : 0, 0, 0);
  return area;
}

// The size the text takes in the control's font, one line per line feed.
QSize TextSize(const QWidget& control, const QString& text) {
  // The rectangle is much larger than any of the controls and no wrapping is asked for, so the
  // result is the natural size of the text and not one squeezed into the control.
  return QFontMetrics(control.font()).boundingRect(QRect(0, 0, 4096, 4096), Qt::AlignLeft | Qt::AlignTop, text).size();
}

TEST_F(Form, PreviewShowsEightLinesOfTheWidestCharacters) {
  TForm1& form = Make();
  InstrumentType = 10;  // both forms the same bytes
  LineStride = 24;
  const QString widest = WidestCharacter(form.StaticText5->font());
  const std::string line = Utf32ToCp1252(widest.repeated(23).toStdU32String());
  // Slots 1 to 7 are filled directly. Slot 0 is left to the edit, whose text ZeilenChanging stores
  // before it builds the preview.
  for (int k = 1; k < 8; ++k) StoreSlotText(NewLines, k, 24, line);
  form.MaskEdit2->setText(widest.repeated(30));  // the edit takes 23 of them
  bool allow = true;
  form.ZeilenChanging(allow);

  const QString shown = form.StaticText5->text();
  ASSERT_EQ(shown, (widest.repeated(23) + '\n').repeated(8));
  // The eight lines; the line feed after the last one starts no visible line.
  const QSize needed = TextSize(*form.StaticText5, shown.chopped(1));
  const QRect area = TextArea(*form.StaticText5);
  EXPECT_LE(needed.width(), area.width()) << "widest character " << widest.toStdString();
  EXPECT_LE(needed.height(), area.height());
  // The font stays the form's: Courier, 13 pixels, fixed pitch.
  EXPECT_EQ(form.StaticText5->font().family(), "Courier");
  EXPECT_EQ(form.StaticText5->font().pixelSize(), 13);
  EXPECT_TRUE(QFontInfo(form.StaticText5->font()).fixedPitch());
}

// Captions, labels and page tabs show their whole text at the window's fixed size.
void ExpectCaptionsFit(TForm1& form) {
  // Used with the built-in texts and with the shipped German ones. The window is shown before the
  // call so that the tab bar has been laid out when its rectangles are read.
  for (QPushButton* b : {form.Button3, form.Button4, form.Button5, form.Button1}) {
    const QSize needed = TextSize(*b, b->text());
    EXPECT_LE(needed.width() + 8, b->width()) << b->text().toStdString();  // a little room for the frame
    EXPECT_LE(needed.height(), b->height()) << b->text().toStdString();
  }
  for (QLabel* l : {form.StaticText3, form.StaticText4, form.StaticText2}) {
    EXPECT_LE(TextSize(*l, l->text()).width(), l->width()) << l->text().toStdString();
    // The labels end before the controls to their right.
    EXPECT_LE(l->geometry().right(), form.StaticText5->x()) << l->text().toStdString();
  }
  QTabBar* tabs = form.Zeilen->tabBar();
  for (int k = 0; k < 8; ++k) {
    const QRect tab = tabs->tabRect(k);
    SCOPED_TRACE(form.Zeilen->tabText(k).toStdString());
    // tabRect counts from the tab bar, so the corner is first converted to the coordinates of
    // Zeilen. Its last pixel column is width() - 1, and a tab beyond that would be cut off or need
    // scroll buttons.
    EXPECT_LE(tabs->mapTo(form.Zeilen, tab.topRight()).x(), form.Zeilen->width() - 1);
    EXPECT_LE(TextSize(*tabs, form.Zeilen->tabText(k)).width(), tab.width());
  }
}

TEST_F(Form, CaptionsFitTheirControls) {
  TForm1& form = Make();
  form.show();
  ExpectCaptionsFit(form);
}

// ---- the language file -----------------------------------------------------

std::map<std::string, QString> AllTexts(TForm1& form) {
  // Collects the texts under their control's name, the messages under "message" and their number,
  // and the timer's interval. Comparing two whole maps also reveals a text that changed although
  // no key asked for it.
  std::map<std::string, QString> texts;
  texts["title"] = form.windowTitle();
  for (const ControlRow& row : FormTable)
    if (row.text) texts[row.name] = TextOf(form.findChild<QWidget*>(row.name));
  for (int k = 0; k < 8; ++k) texts["TabSheet" + std::to_string(k + 1)] = form.Zeilen->tabText(k);
  texts["Timer1"] = QString::number(form.Timer1->interval());
  for (const auto& [key, text] : MessageTexts) texts["message" + std::to_string(key)] = QString::fromStdString(text);
  return texts;
}

// All bytes of the literal, zero bytes included.
template <size_t N>
QByteArray Bytes(const char (&text)[N]) {
  // N counts the NUL that ends the literal, so it is taken off. A QByteArray made from the bare
  // pointer would end at the first zero byte.
  return QByteArray(text, N - 1);
}

struct LanguageCase {
  const char* name;
  QByteArray file;
  std::map<std::string, QString> changed;  // everything else keeps its text
};

void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }

class LanguageFile : public Form, public ::testing::WithParamInterface<LanguageCase> {};

// The expected map comes from a window made while there is no language file, with the texts of the
// case laid over it. The file is written only after that, and the second window must then match
// the map in full.
TEST_P(LanguageFile, ChangesExactlyTheTextsOfItsKeys) {
  std::map<std::string, QString> expected;
  {
    TForm1& plain = Make();
    expected = AllTexts(plain);
    form_.reset();
    // The message texts are global and outlive the window, so they go back to their defaults
    // before the second window reads its file.
    ResetFormState();
  }
  for (const auto& [name, text] : GetParam().changed) expected[name] = text;
  WriteLanguageFile(GetParam().file);
  TForm1& form = Make();
  EXPECT_EQ(AllTexts(form), expected);
  EXPECT_EQ(form.LanguageFilePath, languageFolder_.File("adress.ini"));
  // Steps after the language file run whatever the file holds.
  EXPECT_EQ(IdleState, 3);
  EXPECT_NE(form.SerThread, nullptr);
}

// The cases also fix how the file is read. "[sprache]" counts like "[Sprache]", blanks around a
// section name, a key and a value are dropped, and the key "012" is not taken for 12. An empty
// value empties the text, whereas a missing key leaves it alone. In GarbageLines the header
// without its closing bracket opens nothing usable, and just the key 13 after "[ Sprache ]" has an
// effect.
const LanguageCase LanguageCases[] = {
    {"Key12Alone", "[Sprache]\n12=Schreiben\n", {{"Button3", "Schreiben"}}},
    {"Key50IsTheTitle", "[Sprache]\n50=Adressen\n", {{"title", "Adressen"}}},
    {"EveryKey",
     "[sprache]\n1=Z1\n2=Z2\n3=Z3\n4=Z4\n5=Z5\n6=Z6\n7=Z7\n8=Z8\n9=Alt:\n10=Neu:\n11=Ver:\n"
     "12=Instrument\n13=Datei sichern\n14=Datei laden\n15=Ende\n50=Titel\n"
     "100=kein COM\n102=kein Ger\xE4t\n103=Schreibfehler\n104=kein Speicher\n",
     {{"TabSheet1", "Z1"}, {"TabSheet2", "Z2"}, {"TabSheet3", "Z3"}, {"TabSheet4", "Z4"},
      {"TabSheet5", "Z5"}, {"TabSheet6", "Z6"}, {"TabSheet7", "Z7"}, {"TabSheet8", "Z8"},
      {"StaticText3", "Alt:"}, {"StaticText4", "Neu:"}, {"StaticText2", "Ver:"},
      {"Button3", "Instrument"}, {"Button4", "Datei sichern"}, {"Button5", "Datei laden"},
      {"Button1", "Ende"}, {"title", "Titel"}, {"message100", "kein COM"},
      {"message102", QString::fromUtf8("kein Gerät")}, {"message103", "Schreibfehler"},
      {"message104", "kein Speicher"}}},
    {"OtherKeysHaveNoEffect", "[Sprache]\n0=x\n16=x\n49=x\n51=x\n101=x\n105=x\n012=x\nButton3=x\n", {}},
    {"EmptyValueEmptiesTheText", "[Sprache]\n15=\n9=   \n", {{"Button1", ""}, {"StaticText3", ""}}},
    {"Windows1252Bytes", "[Sprache]\n14=Laden \x80\x84\xFC\n103=Fehler \x96 \xDF\n",
     {{"Button5", QString::fromUtf8("Laden €„ü")}, {"message103", QString::fromUtf8("Fehler – ß")}}},
    {"MissingSection", "[Language]\n12=x\n50=y\n", {}},
    {"GarbageLines",
     Bytes("\xFF\xFE garbage\n[Sprache\n12 no equals\n=13\n\0\0\x01\n[ Sprache ]\n  13  =  Save  \n"),
     {{"Button4", "Save"}}},
    {"RichTextStaysPlain", "[Sprache]\n10=<b>New</b>\n", {{"StaticText4", "<b>New</b>"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LanguageFile, ::testing::ValuesIn(LanguageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Form, LabelsFollowTheirLocalisedText) {
  WriteLanguageFile("[Sprache]\n9=A much longer caption of the old line\n");
  TForm1& form = Make();
  // The caption is set after the label was first sized, so the label has to be resized to it, or
  // the longer text would be cut off.
  EXPECT_EQ(form.StaticText3->size(), form.StaticText3->sizeHint());
  EXPECT_EQ(form.StaticText3->textFormat(), Qt::PlainText);
}

TEST_F(Form, NoLanguageFileKeepsEveryText) {
  TForm1& form = Make();
  EXPECT_EQ(form.Button3->text(), "Save to instrument");
  EXPECT_EQ(form.LanguageFilePath, languageFolder_.File("adress.ini"));
}

// ---- where the program finds its language file ----------------------------

// An installed program: prefix/bin without a language file, the shipped
// files in prefix/share/linewright/<language>/.
class InstalledLanguageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDir(prefix_.Path()).mkpath("bin"));
    for (const char* language : {"de", "en"}) Ship(language);
  }
  void Ship(const QString& language) {
    ASSERT_TRUE(QDir(prefix_.Path()).mkpath("share/linewright/" + language));
    // The value is the language's own name, which keeps the shipped files distinct. Key 15 is the
    // caption of the exit button.
    prefix_.Write("share/linewright/" + language + "/adress.ini", "[Sprache]\n15=" + language.toUtf8() + "\n");
  }
  QString Bin() const { return prefix_.File("bin"); }
  QString Shipped(const char* language) const { return prefix_.File(QString("share/linewright/%1/adress.ini").arg(language)); }

  TempFolder prefix_;
};

// FindLanguageFile gets a program folder and the user's languages in order of preference. A name
// with a region falls back to its language, so "de_AT" leads to the folder "de". For "fr-FR",
// "fr", "en-US", "en" the French names find nothing and the English file is taken.
TEST_F(InstalledLanguageFiles, TheProgramsFolderFirstThenTheUsersLanguage) {
  struct Case {
    QStringList languages;
    QString expected;  // "" : the program's folder, where there is no file
  } cases[] = {
      {{"de-DE", "de-Latn-DE", "de"}, Shipped("de")},
      {{"de_AT"}, Shipped("de")},
      {{"en-GB", "en"}, Shipped("en")},
      {{"fr-FR", "fr", "en-US", "en"}, Shipped("en")},  // the first language with a file
      {{"fr-FR", "fr"}, ""},                            // none of them: the built-in texts
      {{"C"}, ""},
      {{"../../de"}, ""},
      {{}, ""},
  };
  auto find = [this](const QStringList& languages) {
    std::vector<std::string> names;
    for (const QString& l : languages) names.push_back(l.toStdString());
    return QString::fromStdString(FindLanguageFile(Bin().toStdString(), names));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.languages.join(",").toStdString());
    // Without a match the function still returns a path, the one beside the program, although no
    // file is there yet. The caller then finds nothing to read and keeps the built-in texts.
    const QString expected = c.expected.isEmpty() ? QDir(Bin()).filePath("adress.ini") : c.expected;
    EXPECT_EQ(find(c.languages), expected);
  }
  // A file beside the program comes first, whatever the language.
  prefix_.Write("bin/adress.ini", "[Sprache]\n15=beside\n");
  EXPECT_EQ(find({"de-DE", "de"}), QDir(Bin()).filePath("adress.ini"));
}

// The shipped files, as the install puts them.
const char* const ShippedLanguageFolder = SHIPPED_LANGUAGE_FOLDER;
const int32_t LanguageKeys[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 50, 100, 102, 103, 104};

TEST_F(Form, TheShippedEnglishFileHoldsTheBuiltInTexts) {
  std::map<std::string, QString> builtIn;
  {
    builtIn = AllTexts(Make());
    form_.reset();
  }
  QFile english(QString(ShippedLanguageFolder) + "/en/adress.ini");
  ASSERT_TRUE(english.open(QIODevice::ReadOnly));
  WriteLanguageFile(english.readAll());
  // Shows that no key in the file differs from the built-in text. A key missing from it would pass
  // here too, since the window keeps its own text for that key.
  EXPECT_EQ(AllTexts(Make()), builtIn);
}

TEST_F(Form, TheShippedGermanFileHasEveryKeyInWindows1252AndFits) {
  const QString path = QString(ShippedLanguageFolder) + "/de/adress.ini";
  IniFile german;
  ASSERT_TRUE(german.Load(QFile::encodeName(path).toStdString()));
  // value_or("") makes a missing key and an empty value fail alike. An empty value would blank the
  // control, as the case EmptyValueEmptiesTheText shows.
  for (int32_t key : LanguageKeys) EXPECT_NE(german.Value("Sprache", std::to_string(key)).value_or(""), "") << key;
  // Windows-1252: the umlauts are single bytes.
  QFile raw(path);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  const QByteArray bytes = raw.readAll();
  EXPECT_TRUE(bytes.contains("Ger\xE4t")) << "no Windows-1252 \"ä\"";
  // In UTF-8 the German umlauts and the sharp s begin with the byte 0xC3, so finding one means
  // that an editor has saved the file in the wrong encoding.
  EXPECT_FALSE(bytes.contains("\xC3")) << "UTF-8 in the file";

  WriteLanguageFile(bytes);
  TForm1& form = Make();
  form.show();
  EXPECT_EQ(form.Button1->text(), "Ende");
  // The message texts are held as UTF-8: the single byte 0xE4 of the file has become the two bytes
  // 0xC3 0xA4.
  EXPECT_EQ(MessageTexts.at(102), "kein Ger\xC3\xA4t gefunden");
  ExpectCaptionsFit(form);
}

// ---- the logo ----------------------------------------------------------------

// A GIF of w x h pixels, black and white stripes: each LZW code is written
// with three bits, and a clear code every two pixels keeps the code table
// from growing.
QByteArray StripedGif(int w, int h) {
  QByteArray gif("GIF89a");
  // GIF stores its 16-bit numbers with the low byte first.
  auto word = [&gif](int v) { gif += char(v & 0xFF), gif += char(v >> 8); };
  word(w), word(h);
  gif += char(0x80), gif += char(0), gif += char(0);       // global table of 2 colours
  gif += QByteArray("\x00\x00\x00\xFF\xFF\xFF", 6);
  gif += ',', word(0), word(0), word(w), word(h), gif += char(0);
  gif += char(2);  // minimum code size: clear = 4, end = 5
  QByteArray data;
  uint32_t bits = 0;
  int count = 0;
  // Packs the codes from the lowest bit up, and whole bytes leave as soon as they are full. The
  // first codes 4, 0, 0 make nine bits: the byte 0x04 goes out and one bit waits for the next
  // code.
  auto code = [&](int c) {
    bits |= uint32_t(c) << count, count += 3;
    while (count >= 8) data += char(bits & 0xFF), bits >>= 8, count -= 8;
  };
  for (int i = 0; i < w * h; ++i) {
    if (i % 2 == 0) code(4);
    // The colour depends on the row i / w alone, so the stripes run across the picture.
    code((i / w) % 2);
  }
  code(5);
  // The end code seldom finishes on a byte boundary. The bits that remain go out as one last byte,
  // filled up with zeros.
  if (count) data += char(bits & 0xFF);
  // Each data block starts with its length in one byte, so a block holds at most 255 bytes. The
  // zero length written after the loop ends the picture data.
  for (int i = 0; i < data.size(); i += 255) {
    const QByteArray block = data.mid(i, 255);
    gif += char(block.size()), gif += block;
  }
  gif += char(0), gif += ';';
  return gif;
}

TEST_F(Form, LogoOfTheWorkingDirectoryReplacesTheBuiltInOne) {
  // Written before Make, because the window looks for the logo while it is being created.
  work_.Write("myimage.gif", StripedGif(40, 20));
  BoxCatcher boxes;
  TForm1& form = Make();
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(form.Image1->pixmap().size(), QSize(40, 20));
  EXPECT_EQ(form.Image1->size(), QSize(40, 20));
  EXPECT_EQ(form.Image1->pos(), QPoint(6, 5));
}

TEST_F(Form, LogoInTheLanguageFolderIsNotUsed) {
  languageFolder_.Write("myimage.gif", StripedGif(40, 20));
  TForm1& form = Make();
  EXPECT_EQ(form.Image1->pixmap().size(), QSize(277, 74));
}

TEST_F(Form, LogoThatIsNoGifGivesAnErrorBoxAndStartUpGoesOn) {
  // Three ways to fail: no picture signature at all, a GIF that ends within its header, and the
  // signature of another picture format with nothing behind it.
  const QByteArray notGif[] = {QByteArray("this is no picture"), QByteArray("GIF89a\x10\x00"),
                               QByteArray("\x89PNG\r\n\x1A\n", 8)};
  WriteLanguageFile("[Sprache]\n12=Schreiben\n");
  for (const QByteArray& bytes : notGif) {
    work_.Write("myimage.gif", bytes);
    BoxCatcher boxes;
    // The port option and the language file are given as well, so that the checks below show the
    // other steps of the start-up taking effect in spite of the bad logo.
    TForm1& form = Make({"linewright", "PORT04"});
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.icons[0], QMessageBox::Critical);
    EXPECT_NE(boxes.texts[0].find("myimage.gif"), std::string::npos) << boxes.texts[0];
    EXPECT_EQ(form.Image1->pixmap().size(), QSize(277, 74));
    EXPECT_EQ(form.Button3->text(), "Schreiben");
    EXPECT_EQ(LastPort, 4);
    form_.reset();
    ResetAll();
  }
}

// ---- the port option ---------------------------------------------------------

TEST_F(Form, PortOptionOfTheFirstArgumentSetsBothPorts) {
  Make({"linewright", "PORT07"});
  EXPECT_EQ(LastPort, 7);
  EXPECT_EQ(PreferredPort, 7);
  form_.reset();
  ResetAll();
  // An argument that holds PORT but does not start with it gives 0 for both ports. It does not
  // leave LastPort at the 2 that it has without a port option, as "COM3" does below.
  Make({"linewright", "xPORT12"});
  EXPECT_EQ(LastPort, 0);
  EXPECT_EQ(PreferredPort, 0);
  form_.reset();
  ResetAll();
  Make({"linewright", "COM3", "PORT05"});  // only the first argument counts
  EXPECT_EQ(LastPort, 2);
  EXPECT_EQ(PreferredPort, 0);
  form_.reset();
  ResetAll();
  Make({"linewright"});
  EXPECT_EQ(LastPort, 2);
  EXPECT_EQ(PreferredPort, 0);
}

// ---- the worker's ticks and the close protocol -------------------------------

TEST_F(Form, FirstTickStartsTheWorkerAndEachTickMakesOnePass) {
  TForm1& form = Make();
  EXPECT_FALSE(form.SerThread->isRunning());
  EXPECT_EQ(passes_.load(), 0);
  for (int tick = 1; tick <= 3; ++tick) {
    form.Timer1Timer();
    ASSERT_TRUE(WaitFor([&] { return passes_.load() >= tick; }));
  }
  // An exact count: the worker made no pass beyond the three ticks. Waiting for each pass before
  // the next tick keeps a tick from arriving while the worker is still busy.
  EXPECT_EQ(passes_.load(), 3);
}

TEST_F(Form, CloseIsRefusedUntilTheWorkerHasEnded) {
  TForm1& form = Make();
  form.Timer1->start();  // the real heartbeat
  form.show();
  ASSERT_TRUE(WaitFor([&] { return passes_.load() >= 1; }));
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(CloseStage.load(), 1);
  // The refused close shortens the heartbeat from 1000 to 100 milliseconds, so the remaining
  // stages pass quickly and the user hardly waits.
  EXPECT_EQ(form.Timer1->interval(), 100);
  ASSERT_TRUE(WaitFor([&] { return !form.isVisible(); }));
  EXPECT_EQ(CloseStage.load(), 3);
  // Stage 3 is set by the worker as its last step, so the thread may still be on its way out when
  // the window has gone. The wait is limited so that a stuck worker fails the test and does not
  // hang it.
  EXPECT_TRUE(form.SerThread->wait(QDeadlineTimer(5000)));
  EXPECT_FALSE(form.Timer1->isActive());
}

// The same path by hand. The close query sets stage 1 and refuses, the next tick asks the worker
// to stop (stage 2), the worker answers with stage 3, and one more tick closes the window.
TEST_F(Form, TicksWalkTheCloseStages) {
  TForm1& form = Make();
  form.show();
  form.Timer1Timer();  // starts the worker
  ASSERT_TRUE(WaitFor([&] { return passes_.load() == 1; }));
  bool canClose = true;
  form.FormCloseQuery(canClose);
  EXPECT_FALSE(canClose);
  EXPECT_EQ(CloseStage.load(), 1);
  form.Timer1Timer();  // stop request; the worker adds the last step
  ASSERT_TRUE(WaitFor([&] { return CloseStage.load() == 3; }));
  EXPECT_TRUE(form.SerThread->wait(QDeadlineTimer(5000)));
  // Reaching stage 3 does not hide the window by itself. That is left to a tick, which runs on the
  // window's own thread.
  EXPECT_TRUE(form.isVisible());
  form.Timer1Timer();  // closes
  EXPECT_FALSE(form.isVisible());
}

TEST_F(Form, CloseBeforeTheFirstTickStartsTheWorkerOnlyToStopIt) {
  TForm1& form = Make();
  form.show();
  EXPECT_FALSE(form.close());
  EXPECT_FALSE(form.SerThread->isRunning());
  form.Timer1Timer();
  ASSERT_TRUE(WaitFor([&] { return CloseStage.load() == 3; }));
  EXPECT_TRUE(form.SerThread->wait(QDeadlineTimer(5000)));
  // The stop request was there before the thread started, so the worker ended without making a
  // pass. It still had to run, because the worker is what brings the stage to 3.
  EXPECT_EQ(passes_.load(), 0);
  form.Timer1Timer();
  EXPECT_FALSE(form.isVisible());
}

TEST_F(Form, SecondCloseRequestClosesAtOnce) {
  for (int ticksBetween : {0, 1}) {  // in stage 1, and in stage 2 with the worker finishing
    SCOPED_TRACE(ticksBetween);
    TForm1& form = Make();
    // Both are locals that the worker's hook uses by reference. The window, and the worker with
    // it, must be gone before this turn of the loop ends.
    std::atomic<bool> release{false}, inPass{false};
    form.SerThread->OnPass = [&] {
      inPass = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    form.show();
    form.Timer1Timer();  // a long first pass
    ASSERT_TRUE(WaitFor([&] { return inPass.load(); }));  // the worker is in it
    EXPECT_FALSE(form.close());
    for (int i = 0; i < ticksBetween; ++i) form.Timer1Timer();
    // Without a tick the stage is still 1. One tick makes it 2, and it cannot reach 3 while the
    // worker is held in its pass.
    EXPECT_EQ(CloseStage.load(), 1 + ticksBetween);
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    // Lets the worker out of its pass before the window is destroyed. Otherwise it would go on
    // looping on the flag.
    release = true;
    form_.reset();
    ResetAll();
  }
}

TEST_F(Form, EscPressesExitAndStartsTheCloseProtocol) {
  TForm1& form = Make();
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QSignalSpy exitPressed(form.Button1, &QPushButton::clicked);
  // One key press comes from a line edit and one from a button, since the key has to work wherever
  // the focus is. The casts give the list a single element type.
  for (QWidget* focus : {static_cast<QWidget*>(form.MaskEdit2), static_cast<QWidget*>(form.Button3)}) {
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Escape);
  }
  EXPECT_EQ(exitPressed.count(), 2);
  EXPECT_EQ(CloseStage.load(), 1);  // the first press refused; the second one...
  EXPECT_FALSE(form.isVisible());   // ...was a second close request and closed at once
}

// ---- editing the lines -------------------------------------------------------

void Fill(LineBuffer& lines, size_t from, const QByteArray& bytes) {
  // Adds no NUL. The tests rely on the zeros that a reset buffer has behind the text, or on the
  // rest of the slot not mattering.
  for (int i = 0; i < bytes.size(); ++i) lines[from + i] = static_cast<uint8_t>(bytes[i]);
}

TEST_F(Form, OlderModelsShowAndStoreTheDosLetters) {
  struct Case {
    uint8_t type;
    QString shown;     // the old line 'M', 0x84, "ller"
    uint8_t storedUe;  // what a typed Ü becomes
  } cases[] = {{6, QString::fromUtf8("Mäller"), 0x9A}, {0, QString::fromUtf8("Mäller"), 0x9A},
               {10, QString::fromUtf8("M„ller"), 0xDC}, {9, QString::fromUtf8("M„ller"), 0xDC}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    ResetAll();
    TForm1& form = Make();
    InstrumentType = c.type;
    LineStride = 24;
    Fill(OldLines, 0, QByteArray("M\x84ller"));
    form.ZeilenChange();
    EXPECT_EQ(form.MaskEdit1->text(), c.shown);
    form.MaskEdit2->setText(QString::fromUtf8("Ü"));
    // Starts as false so that the check after the call proves that ZeilenChanging sets it.
    bool allow = false;
    form.ZeilenChanging(allow);
    EXPECT_TRUE(allow);
    EXPECT_EQ(NewLines[0], c.storedUe);
    EXPECT_EQ(NewLines[1], 0);
    EXPECT_EQ(form.StaticText5->text(), QString::fromUtf8("Ü") + QString(8, '\n'));
  }
}

TEST_F(Form, SwitchingPagesStoresTheLineLeftThenShowsTheNewOne) {
  TForm1& form = Make();
  form.show();
  LineStride = 24;
  Fill(NewLines, 4 * 24, QByteArray("new five"));
  Fill(OldLines, 4 * 24, QByteArray("old five"));
  // Leaving page 1 for page 2 stores the still empty edit in slot 0, which is why the preview
  // further down begins with an empty line.
  form.Zeilen->setCurrentIndex(1);
  form.MaskEdit2->setText("second line");
  // The order matters: the edit's text goes to slot 1 while page 2 still counts as the active one,
  // and only then is it replaced by slot 4, whose bytes start at 4 * 24 = 96. The other way round,
  // the typed line would be lost or stored in the wrong slot.
  form.Zeilen->setCurrentIndex(4);
  EXPECT_EQ(SlotText(NewLines, 1, 24), "second line");
  EXPECT_EQ(form.MaskEdit1->text(), "old five");
  EXPECT_EQ(form.MaskEdit2->text(), "new five");
  EXPECT_EQ(form.MaskEdit2->selectedText(), "new five");
  // Some platforms never activate a window in a test run. The focus is therefore required only
  // when the application has a focus window at all.
  EXPECT_TRUE(WaitFor([&] { return form.MaskEdit2->hasFocus() || !QGuiApplication::focusWindow(); }));
  EXPECT_EQ(form.StaticText5->text(), "\nsecond line\n\n\nnew five\n\n\n\n");
  EXPECT_EQ(form.ActivePageIndex(), 4);
}

TEST_F(Form, TypingFillsTheLastSlotUpToItsLimit) {
  TForm1& form = Make();
  LineStride = 24;
  NewLines.fill('.');
  form.Zeilen->setCurrentIndex(7);
  // The page change has just filled the edit with the 23 dots of slot 7, which would leave no room
  // for typing.
  form.MaskEdit2->clear();
  QTest::keyClicks(form.MaskEdit2, QString(30, 'x'));
  EXPECT_EQ(form.MaskEdit2->text(), QString(23, 'x'));
  bool allow = true;
  form.ZeilenChanging(allow);
  for (size_t i = 168; i < 191; ++i) EXPECT_EQ(NewLines[i], 'x') << i;
  EXPECT_EQ(NewLines[191], 0);
  EXPECT_EQ(NewLines[167], '.');
}

TEST_F(Form, CharactersWithoutAWindows1252ByteAreStoredAsQuestionMarks) {
  TForm1& form = Make();
  LineStride = 24;
  InstrumentType = 10;
  form.MaskEdit2->setText(QString::fromUtf8("Zoë 中 €"));
  bool allow = true;
  form.ZeilenChanging(allow);
  // The sixth character has no byte in Windows-1252 and becomes '?', the euro sign becomes 0x80,
  // and the e with diaeresis 0xEB. Type 10 keeps the DOS letter mapping out of the result.
  EXPECT_EQ(SlotText(NewLines, 0, 24), "Zo\xEB ? \x80");
}

TEST_F(Form, WithoutStrideTheEditsAreEmptyAndNothingIsStored) {
  TForm1& form = Make();
  NewLines.fill('n');
  OldLines.fill('o');
  form.Zeilen->setCurrentIndex(3);
  EXPECT_EQ(form.MaskEdit1->text(), "");
  EXPECT_EQ(form.MaskEdit2->text(), "");
  form.MaskEdit2->setText("typed");
  form.Zeilen->setCurrentIndex(0);
  LineBuffer all;
  all.fill('n');
  // Neither page change wrote anything: without a stride there is no slot to put the text in, and
  // "typed" is simply dropped from the buffer's view.
  EXPECT_EQ(NewLines, all);
  EXPECT_EQ(form.StaticText5->text(), QString(8, '\n'));
}

TEST_F(Form, ThreeLineModelsPreviewAllEightSlots) {
  TForm1& form = Make();
  LineStride = 21;
  AreaLength = 63;
  // Byte 63 is 3 * 21, the first byte behind the three lines that the instrument keeps. The
  // preview shows that slot all the same, so the user can see what an earlier file has left there.
  Fill(NewLines, 63, QByteArray("from an old file"));
  form.MaskEdit2->setText("First");
  bool allow = true;
  form.ZeilenChanging(allow);
  EXPECT_EQ(form.StaticText5->text(), "First\n\n\nfrom an old file\n\n\n\n\n");
}

// The bytes in which two buffers differ, as ranges: "84-99 101".
std::string ChangedBytes(const LineBuffer& a, const LineBuffer& b) {
  std::string ranges;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    size_t end = i;
    while (end + 1 < a.size() && a[end + 1] != b[end + 1]) ++end;
    ranges += (ranges.empty() ? "" : " ") + std::to_string(i) + (end > i ? "-" + std::to_string(end) : "");
    // Continues behind the range just written. Two equal buffers give an empty string, which is
    // what the caller expects.
    i = end;
  }
  return ranges;
}

// The worker's geometry hand-off while some page is selected: hiding pages 4
// to 8 for a model with three lines moves the selection, which stores nothing.
TEST_F(Form, ChangingTheGeometryStoresNothing) {
  struct Case {
    const char* name;
    int page;            // selected before the change
    uint16_t fromMask, toMask;
    uint16_t toStride;
    int shownAfter;      // the page selected afterwards
  } cases[] = {
      {"eight to three lines on page 5", 4, 0x0020, 0x0008, 21, 2},
      {"eight to three lines on page 8", 7, 0x0020, 0x0008, 21, 2},
      {"eight to three lines on page 2", 1, 0x0020, 0x0008, 21, 1},
      {"three to eight lines on page 3", 2, 0x0008, 0x0020, 24, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    TForm1& form = Make();
    form.show();
    InstrumentType = 6;
    InstrumentTypeMask = c.fromMask;
    LineStride = c.fromMask == 0x0008 ? 21 : 24;
    form.ShowNotification(NotifyGeometry);
    // Written with stride 24 in all cases, even when the window is at 21: the test compares bytes,
    // so it needs known contents and not lines that read well.
    for (int k = 0; k < 8; ++k) StoreSlotText(NewLines, k, 24, "slot " + std::to_string(k + 1));
    form.Zeilen->setCurrentIndex(c.page);
    // This text is in no slot. If moving the selection stored the edit, the bytes of some slot
    // would change and ChangedBytes would name them.
    form.MaskEdit2->setText("typed on this page");
    const LineBuffer before = NewLines;

    InstrumentTypeMask = c.toMask;
    LineStride = c.toStride;
    form.ShowNotification(NotifyGeometry);
    EXPECT_EQ(ChangedBytes(before, NewLines), "");
    EXPECT_EQ(form.Zeilen->currentIndex(), c.shownAfter);
    EXPECT_EQ(form.ActivePageIndex(), c.shownAfter);
    // A later page change stores what the edit shows for the page now selected.
    if (form.ActivePageIndex() != c.page) {
      // The hidden page's typed text must be gone from the edit, or the next page change would
      // store it in the wrong line. Index 2 at stride 21 starts at byte 42, between the texts
      // written at 24 and 48.
      EXPECT_EQ(form.MaskEdit2->text().toStdString(), SlotText(NewLines, c.shownAfter, c.toStride));
    }
    // One byte of each slot is kept for the NUL, which leaves 23 characters at stride 24 and 20 at
    // stride 21.
    EXPECT_EQ(form.MaskEdit2->maxLength(), c.toStride - 1);
    form_.reset();
  }
}

TEST_F(Form, HiddenPagesCanBeShownAgain) {
  TForm1& form = Make();
  // Hidden pages stay in the tab widget and keep their index, so the page number can serve as the
  // slot number whichever pages are visible.
  for (int k = 3; k < 8; ++k) form.Zeilen->setTabVisible(k, false);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(form.Zeilen->isTabVisible(k), k < 3);
  for (int k = 3; k < 8; ++k) form.Zeilen->setTabVisible(k, true);
  for (int k = 0; k < 8; ++k) EXPECT_TRUE(form.Zeilen->isTabVisible(k));
}

// ---- the window as a technician uses it --------------------------------------

// A line wider than the edits' 220 pixels would show its end.
constexpr const char* LongLine = "MESSTECHNIK WEBER GMBH";

// The edit shows its text from the first character.
void ExpectShownFromTheStart(QLineEdit* edit) {
  // A QLineEdit scrolls to keep its cursor in view. A cursor at 0 therefore means that the
  // beginning of a long text is visible.
  EXPECT_EQ(edit->cursorPosition(), 0) << edit->objectName().toStdString();
}

TEST_F(Form, LongLinesAreShownFromTheirFirstCharacterAfterEveryChange) {
  TForm1& form = Make();
  form.show();
  LineStride = 24;
  for (int k = 0; k < LineCount; ++k) {
    StoreSlotText(OldLines, k, 24, LongLine);
    StoreSlotText(NewLines, k, 24, LongLine);
  }
  // A page change, a take-over (ZeilenChange) and a write (ShowOldLine).
  form.Zeilen->setCurrentIndex(3);
  ExpectShownFromTheStart(form.MaskEdit1);
  ExpectShownFromTheStart(form.MaskEdit2);
  // The whole text is selected with the cursor at its start, so typing replaces the line and yet
  // its first character is in view. An ordinary selectAll would leave the cursor at the end.
  EXPECT_EQ(form.MaskEdit2->selectedText(), LongLine);  // selected whole, as before
  form.ZeilenChange();
  ExpectShownFromTheStart(form.MaskEdit1);
  ExpectShownFromTheStart(form.MaskEdit2);
  form.ShowOldLine();
  ExpectShownFromTheStart(form.MaskEdit1);
  // Typing puts the cursor where the typing is.
  form.MaskEdit2->end(false);
  QTest::keyClicks(form.MaskEdit2, "X");
  // The line has 22 characters, so the added one brings the cursor to 23. It also shows that the
  // cursor is not forced back to the start while the user is typing.
  EXPECT_EQ(form.MaskEdit2->cursorPosition(), 23);
}

TEST_F(Form, TheReadOnlyEditLooksReadOnly) {
  TForm1& form = Make();
  // The background takes the window's colour, so the user sees before clicking that this line
  // cannot be edited.
  EXPECT_EQ(form.MaskEdit1->palette().color(QPalette::Base), form.palette().color(QPalette::Window));
  EXPECT_NE(form.MaskEdit2->palette().color(QPalette::Base), form.palette().color(QPalette::Window));
}

TEST_F(Form, TheNewLineEditHasTheFocusFromTheStart) {
  TForm1& form = Make();
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  EXPECT_EQ(QApplication::focusWidget(), form.MaskEdit2);
}

TEST_F(Form, PageKeysChangeThePageFromAnywhereAndStoreTheLine) {
  TForm1& form = Make();
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  LineStride = 24;
  struct Key {
    QWidget* from;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int page;  // the page after the key
  };
  // The rows depend on each other: each key starts from the page where the one before ended, so
  // the pages go 0, 1, 2, 1, 0, 7, 0, 1.
  const Key keys[] = {
      {form.MaskEdit2, Qt::Key_Tab, Qt::ControlModifier, 1},
      {form.Button3, Qt::Key_PageDown, Qt::ControlModifier, 2},
      {form.MaskEdit1, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 1},
      {form.Button1, Qt::Key_PageUp, Qt::ControlModifier, 0},
      {form.MaskEdit2, Qt::Key_PageUp, Qt::ControlModifier, 7},  // round the end
      {form.MaskEdit2, Qt::Key_Return, Qt::NoModifier, 0},       // Enter: the next page
      {form.MaskEdit2, Qt::Key_Enter, Qt::NoModifier, 1},
  };
  for (const Key& k : keys) {
    SCOPED_TRACE(k.page);
    const int before = form.Zeilen->currentIndex();
    // A text that names the page being left, so the check below shows that the line was stored,
    // and stored in that page's slot.
    form.MaskEdit2->setText(QString("typed on %1").arg(before + 1));
    k.from->setFocus();
    QTest::keyClick(k.from, k.key, k.modifiers);
    EXPECT_EQ(form.Zeilen->currentIndex(), k.page);
    EXPECT_EQ(SlotText(NewLines, before, 24), "typed on " + std::to_string(before + 1));
    // Wherever the key was pressed, the focus ends in the new-line edit, ready for the next line.
    EXPECT_EQ(QApplication::focusWidget(), form.MaskEdit2);
  }
  // A three-line model goes round its three pages.
  InstrumentTypeMask = 0x0010;
  form.ShowNotification(NotifyGeometry);
  form.Zeilen->setCurrentIndex(2);
  // From the third page the key has to pass over the five hidden pages and come round to the first
  // one.
  QTest::keyClick(form.MaskEdit2, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(form.Zeilen->currentIndex(), 0);
}

TEST_F(Form, QtsOwnTextsComeInTheUsersLanguage) {
  TForm1& form = Make();
  QTranslator* german = LoadToolkitTranslations(QLocale(QLocale::German, QLocale::Germany));
  ASSERT_NE(german, nullptr) << "Qt's translations (qt6-translations-l10n) are not installed";
  QMessageBox box(QMessageBox::Critical, "Fehler", "x", QMessageBox::Abort, &form);
  EXPECT_EQ(box.button(QMessageBox::Abort)->text(), "Abbrechen");
  // Taken out of the application before it is deleted, so that the tests after this one do not get
  // German button texts.
  QCoreApplication::removeTranslator(german);
  delete german;
}

// A worker whose pass is a write that lasts until the test releases it.
struct SlowWrite {
  std::atomic<bool> release{false};
  std::atomic<bool> writing{false};
  void operator()() {
    // Set before writing, so a test that has seen writing can rely on WriteInFlight being true as
    // well.
    WriteInFlight = true;
    writing = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    WriteInFlight = false;
  }
};


TEST_F(Form, ASecondCloseDuringAWriteWaitsForItsEndWithoutBoxes) {
  // The kept files lie outside this test's temporary folders. Leftovers of an earlier run would
  // upset the count at the end.
  RemoveUnsavedFiles();
  TForm1& form = Make();
  SlowWrite write;
  // The hook refers to the object and does not hold it, because a SlowWrite with its atomics
  // cannot be copied into a std::function.
  form.SerThread->OnPass = [&] { write(); };
  form.show();
  LineStride = 24;
  form.MaskEdit2->setText("Typed, being written");
  form.Timer1Timer();  // the worker's pass: a write that takes long
  ASSERT_TRUE(WaitFor([&] { return write.writing.load(); }));
  EXPECT_FALSE(form.close());  // the first request, refused
  // Outside a write the second request closes at once, as in SecondCloseRequestClosesAtOnce. Here
  // it has to be refused, since the instrument is still being written to.
  EXPECT_FALSE(form.close()) << "a second close during the write";
  form.Timer1Timer();  // the stop request
  PendingRequest = WriteRequest;  // pressed once more: a request waits too
  EXPECT_FALSE(form.close());
  // Taken back by hand, because the worker's pass is replaced and nothing else here would clear
  // the request.
  PendingRequest = 0;
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.Model.ClosingAfterWrite());
  // The write's end: the next tick closes, and the lines that it did not
  // confirm are kept; no box is shown.
  ModalAnswerer answers;
  write.release = true;
  // Only when the flag is down may the tick follow. A tick during the write would leave the window
  // open.
  ASSERT_TRUE(WaitFor([&] { return !WriteInFlight.load(); }));
  form.Timer1Timer();
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(answers.boxes.empty());
  const auto kept = UnsavedFiles();
  ASSERT_EQ(kept.size(), 1u);
  // The text was only in the edit when the window closed, so it must have been collected from
  // there. Its 20 characters are compared, and the rest of the file is left open.
  EXPECT_EQ(Contents(kept[0]).substr(0, 20), "Typed, being written");
  RemoveUnsavedFiles();
}

// What decides is whether the lines, with the edit's text, differ from those read from the
// instrument. "As read" over the same old line leaves no file and "Typed" does. Text typed before
// there is any stride is kept too, although no slot could take it.
TEST_F(Form, ClosingWithTypedLinesKeepsThemOutsideAWriteToo) {
  struct Case {
    const char* name;
    bool instrumentsLines;  // OldLines hold the instrument's line 1
    const char* typed;      // in the new-line edit at the close
    bool kept;
  } cases[] = {
      {"nothing typed", true, "As read", false},
      {"a line typed", true, "Typed", true},
      {"typed before any instrument", false, "Typed early", true},
      {"nothing before any instrument", false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveUnsavedFiles();
    ResetAll();
    TForm1& form = Make();
    form.show();
    if (c.instrumentsLines) {
      LineStride = 24;
      StoreSlotText(OldLines, 0, 24, "As read");
      NewLines = OldLines;
      // Brings the edits in step with the buffers, as they would be after a real connect. Without
      // it the edit would start out empty beside a filled line.
      form.ZeilenChange();
    }
    form.MaskEdit2->setText(c.typed);
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.close());  // a second request, outside a write: at once
    const auto kept = UnsavedFiles();
    ASSERT_EQ(kept.size(), c.kept ? 1u : 0u);
    if (c.kept) EXPECT_EQ(Contents(kept[0]).substr(0, std::strlen(c.typed)), c.typed);
    form_.reset();
  }
  RemoveUnsavedFiles();
}

}  // namespace
