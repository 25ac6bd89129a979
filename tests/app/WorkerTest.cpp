// The instrument worker in the window, end to end against simulated
// instruments: connect and retries, the take-over, the three write paths and
// the window's side of their failures (the worker's is the fault table's,
// tests/faults), requests at awkward moments, lost and swapped instruments.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "AddressLines.h"
#include "Backup.h"
#include "FormModel.h"
#include "FormState.h"
#include "InstrumentWorker.h"
#include "LinkState.h"
#include "qt/SerThread.h"
#include "WorkerWindowTest.h"

namespace {

using namespace std::chrono_literals;
using Box = ModalAnswerer::Box;

bool ButtonsEnabled(TForm1& f) { return f.Button3->isEnabled() && f.Button4->isEnabled() && f.Button5->isEnabled(); }
bool ButtonsDisabled(TForm1& f) { return !f.Button3->isEnabled() && !f.Button4->isEnabled() && !f.Button5->isEnabled(); }
int VisiblePages(TForm1& f) {
  int n = 0;
  for (int k = 0; k < f.Zeilen->count(); ++k) n += f.Zeilen->isTabVisible(k);
  return n;
}

// The 192 bytes of an address file; empty when it cannot be read.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
std::string Bytes(const LineBuffer& lines) { return {lines.begin(), lines.end()}; }

size_t FilesInBackupFolder() {
  std::error_code ec;
  if (!std::filesystem::exists(BackupFolder(), ec)) return 0;
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(BackupFolder()), {}));
}

// --- no instrument at start, one attached later ------------------------------------

struct LateCase {
  const char* name;
  bool portOpens;        // false: no port at all; true: a silent instrument on COM2
  const char* firstBox;  // the one box of the first attempt
  QMessageBox::Icon icon;
  const char* title;
  QMessageBox::StandardButton button;
  int type;      // what answers later
  int pages;     // pages shown then
  int limit;     // typing limit then
};
void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class LateInstrument : public WorkerWindow, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateInstrument, OneBoxThenSilentRetriesThenItsLines) {
  const LateCase& c = GetParam();
  TForm1& form = Make();
  if (c.portOpens) {
    sim::Instrument& inst = Attach(c.type);
    sim::Faults silent;
    silent.silentFrom = sim::Step::Any;
    inst.SetFaults(silent);
  }
  ASSERT_TRUE(Pass());  // the first connect
  ASSERT_TRUE(WaitFor([&] { return answers_->boxes.size() == 1; }));
  const Box first = answers_->boxes[0];
  EXPECT_EQ(first.text, c.firstBox);
  EXPECT_EQ(first.icon, c.icon);
  EXPECT_EQ(first.title, c.title);
  EXPECT_EQ(first.buttons, QMessageBox::StandardButtons(c.button));
  EXPECT_TRUE(ButtonsDisabled(form));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(Pass());
  EXPECT_EQ(WorkerState, RetryState);

  if (c.portOpens) {
    inst_->ClearFaults();
  } else {
    Attach(c.type);
  }
  inst_->SetLine(0, "First line");
  inst_->SetLine(2, "Third line");
  ASSERT_TRUE(PassUntil([&] { return form.MaskEdit1->text() == "First line"; }, 3));
  WaitFor([&] { return ButtonsEnabled(form); });
  EXPECT_TRUE(ButtonsEnabled(form));
  EXPECT_EQ(answers_->boxes.size(), 1u);  // the retries were silent
  EXPECT_EQ(VisiblePages(form), c.pages);
  EXPECT_EQ(form.MaskEdit2->maxLength(), c.limit);
  EXPECT_EQ(form.MaskEdit2->toolTip(), "max. 23 Characters");
  EXPECT_EQ(form.StaticText5->text().section('\n', 2, 2), "Third line");
  EXPECT_EQ(WorkerState, IdleState);
}

const LateCase LateCases[] = {
    {"NoPortThenType4", false, "COM1 and COM2 not available", QMessageBox::Critical, "Fehler", QMessageBox::Abort, 4,
     3, 20},
    {"SilentThenType5", true, "no instrument found", QMessageBox::Warning, "Warnung", QMessageBox::Ok, 5, 3, 20},
    {"NoPortThenType6", false, "COM1 and COM2 not available", QMessageBox::Critical, "Fehler", QMessageBox::Abort, 6,
     8, 23},
};
INSTANTIATE_TEST_SUITE_P(Worker, LateInstrument, ::testing::ValuesIn(LateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a write on each path ---------------------------------------------------------

struct WriteCase {
  const char* name;
  int type;
  sim::LinkKind kind;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class Write : public WorkerWindow, public ::testing::WithParamInterface<WriteCase> {
 protected:
  // Connected, the lines taken over, a new first line typed.
  void Connected() {
    const WriteCase& c = GetParam();
    TForm1& form = Make();
    sim::Instrument& inst = Attach(c.type, c.kind);
    inst.SetLine(0, "Old first");
    inst.SetLine(1, "Old second");
    ASSERT_TRUE(PassUntil([&] { return form.MaskEdit1->text() == "Old first"; }, 3));
    Type("New first line");
  }
};

TEST_P(Write, ReachesTheInstrumentAndSaysOk) {
  ASSERT_NO_FATAL_FAILURE(Connected());
  const uint32_t stored = inst_->StoredWrites();
  const QString connected = form_->StaticText1->text();
  ASSERT_TRUE(connected.startsWith("Port: 2; IDString: ") || connected.startsWith("Port: 0; IDString: "))
      << connected.toStdString();
  SaveToInstrument();
  ASSERT_TRUE(WaitFor([&] { return !answers_->boxes.empty(); }));
  EXPECT_EQ(answers_->boxes[0].text, "  OK        ");
  EXPECT_EQ(answers_->boxes[0].icon, QMessageBox::Information);
  EXPECT_EQ(answers_->boxes[0].title, "Information");
  EXPECT_EQ(inst_->Line(0), "New first line");
  EXPECT_EQ(inst_->Line(1), "Old second");
  EXPECT_EQ(inst_->StoredWrites(), stored + 1);
  // The status line still says which instrument this is; the box says where
  // the backup of its lines went.
  EXPECT_EQ(form_->StaticText1->text(), connected);
  ASSERT_FALSE(LastBackup.path.empty());
  EXPECT_EQ(answers_->boxes[0].informative, LastBackup.path);
  EXPECT_EQ(SlotText(OldLines, 0, LineStride), "New first line");
  // The lines were read back: the old-line edit shows what the instrument holds now.
  EXPECT_EQ(form_->MaskEdit1->text(), "New first line");
  if (GetParam().type == 10) {
    EXPECT_TRUE(form_->StaticText5->text().startsWith("Res Write ")) << form_->StaticText5->text().toStdString();
    EXPECT_NE(form_->StaticText5->text(), "Res Write 0");
    EXPECT_TRUE(form_->StaticText5->text().contains("\nRes Save "));
  }
  // Idle again: the presence checks go on without boxes.
  ASSERT_TRUE(Pass());
  EXPECT_EQ(FailCount, 0);
  EXPECT_EQ(answers_->boxes.size(), 1u);
}

// Another unit of the same model, swapped in on the same cable before any
// presence check could notice (its identification is the same): the backup
// holds its own lines, not those read from the first.
TEST_P(Write, TheBackupHoldsWhatTheInstrumentHoldsJustBeforeTheWrite) {
  ASSERT_NO_FATAL_FAILURE(Connected());
  inst_->SetLine(0, "Unit B first");
  inst_->SetLine(1, "Unit B second");
  const std::vector<uint8_t> held = inst_->Lines();
  SaveToInstrument();
  ASSERT_TRUE(WaitFor([&] { return !answers_->boxes.empty(); }));
  EXPECT_EQ(answers_->boxes[0].text, "  OK        ");
  ASSERT_FALSE(LastBackup.path.empty());
  const std::string backup = FileBytes(LastBackup.path);
  ASSERT_EQ(backup.size(), LineBufferSize);
  EXPECT_EQ(backup.substr(0, held.size()), std::string(held.begin(), held.end()));
  EXPECT_EQ(std::filesystem::path(LastBackup.path).filename().string().rfind(SafeFileNamePart(IdString) + "_", 0), 0u)
      << LastBackup.path;
  EXPECT_EQ(inst_->Line(0), "New first line");
}

const WriteCase WriteCases[] = {
    {"Type6", 6, sim::LinkKind::Com},
    {"Type8", 8, sim::LinkKind::Com},
    {"Type9", 9, sim::LinkKind::Com},
    {"Type10Hid", 10, sim::LinkKind::Hid},
};
INSTANTIATE_TEST_SUITE_P(Worker, Write, ::testing::ValuesIn(WriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a failure at each step of a write ------------------------------------------
// The worker's side of every write failure is the fault table's
// (tests/faults); here the window's side: the box and the kept edits.

// A save answered with anything but the acknowledgement stored nothing: a
// write error that says what the instrument answered.
struct RefusalCase {
  const char* name;
  int type;
  sim::LinkKind kind;
  const char* answer;
  const char* cause;  // the first line below the box's text
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class SaveRefusal : public WorkerWindow, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SaveRefusal, IsAWriteErrorThatSaysWhat) {
  const RefusalCase& c = GetParam();
  TForm1& form = Make();
  sim::Instrument& inst = Attach(c.type, c.kind);
  inst.SetLine(0, "Old first");
  ASSERT_TRUE(PassUntil([&] { return form.MaskEdit1->text() == "Old first"; }, 3));
  Type("Edited line");
  sim::Faults refusing;
  refusing.saveAnswer = c.answer;
  inst.SetFaults(refusing);
  SaveToInstrument();
  ASSERT_TRUE(WaitFor([&] { return !answers_->boxes.empty(); }));
  EXPECT_EQ(answers_->Texts(), std::vector<std::string>{"write error"});
  const std::string& detail = answers_->boxes[0].informative;
  EXPECT_EQ(detail.substr(0, detail.find('\n')), c.cause);
  EXPECT_EQ(inst.StoredWrites(), 0u);
  EXPECT_EQ(inst.Line(0), "Old first");
  EXPECT_EQ(SlotText(NewLines, 0, LineStride), "Edited line");
}

const RefusalCase RefusalCases[] = {
    {"Type10Nak", 10, sim::LinkKind::Hid, "NAK", "WRITE was not acknowledged: the answer \"NAK\" (Res Save 5)"},
    {"Type10Busy", 10, sim::LinkKind::Hid, "BUSY", "WRITE was not acknowledged: the answer \"BUSY\" (Res Save 6)"},
    {"Type9Nak", 9, sim::LinkKind::Com, "NAK", "WRITE was not acknowledged: the answer \"NAK\""},
};
INSTANTIATE_TEST_SUITE_P(Worker, SaveRefusal, ::testing::ValuesIn(RefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- requests at awkward moments -----------------------------------------------

TEST_F(WorkerWindow, SaveBeforeTheFirstPassFailsThenTheConnectFollowsTheChecks) {
  TForm1& form = Make();
  const size_t backups = FilesInBackupFolder();
  form.Button3->click();  // before the first tick
  ASSERT_TRUE(Pass());
  ASSERT_TRUE(WaitFor([&] { return answers_->boxes.size() == 1; }));
  EXPECT_EQ(answers_->Texts(), std::vector<std::string>{"write error"});
  EXPECT_EQ(ReadType, 0);
  // Nothing was read from any instrument: there is nothing to back up.
  EXPECT_TRUE(LastBackup.path.empty()) << LastBackup.path;
  EXPECT_EQ(FilesInBackupFolder(), backups);
  // Three failed presence checks, then the connect with its box.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Pass());
    EXPECT_EQ(FailCount, i + 1);
  }
  EXPECT_EQ(answers_->boxes.size(), 1u);
  ASSERT_TRUE(Pass());
  ASSERT_TRUE(WaitFor([&] { return answers_->boxes.size() == 2; }));
  EXPECT_EQ(answers_->boxes[1].text, "COM1 and COM2 not available");
  EXPECT_EQ(WorkerState, RetryState);
}

class Connected6 : public WorkerWindow {
 protected:
  void SetUp() override {
    WorkerWindow::SetUp();
    TForm1& form = Make();
    sim::Instrument& inst = Attach(6);
    inst.SetLine(0, "Line one");
    ASSERT_TRUE(PassUntil([&] { return form.MaskEdit1->text() == "Line one"; }, 3));
    WaitFor([&] { return ButtonsEnabled(form); });
  }
  int OkBoxes() { return static_cast<int>(std::count(answers_->Texts().begin(), answers_->Texts().end(), "  OK        ")); }
};

TEST_F(Connected6, SavePressedDuringAWriteWritesAgain) {
  Type("First write");
  sim::Faults slow;
  slow.late = 40ms;  // a write long enough to press the button in it
  inst_->SetFaults(slow);
  form_->Button3->click();
  ASSERT_TRUE(WaitFor([&] { return inPass_.load(); }));
  ASSERT_TRUE(WaitFor([&] { return inst_->Trace().size() > 4; }));
  EXPECT_TRUE(answers_->boxes.empty());
  EXPECT_TRUE(form_->Button3->isEnabled());
  Type("Second write");
  form_->Button3->click();
  ASSERT_TRUE(WaitFor([&] { return answers_->boxes.size() == 2 && !inPass_.load(); }, 20s));
  EXPECT_EQ(answers_->Texts(), (std::vector<std::string>{"  OK        ", "  OK        "}));
  EXPECT_EQ(inst_->StoredWrites(), 2u);
  EXPECT_EQ(inst_->Line(0), "Second write");
}

TEST_F(Connected6, SavePressedTwiceBeforeItIsTakenWritesOnce) {
  // A presence check slowed down keeps the worker busy while both presses come.
  sim::Faults slow;
  slow.late = 150ms;
  inst_->SetFaults(slow);
  form_->Timer1Timer();
  ASSERT_TRUE(WaitFor([&] { return inPass_.load(); }));
  form_->Button3->click();
  form_->Button3->click();
  inst_->ClearFaults();
  ASSERT_TRUE(WaitFor([&] { return answers_->boxes.size() == 1 && !inPass_.load(); }, 20s));
  ASSERT_TRUE(Pass());  // an idle check, no second write
  EXPECT_EQ(answers_->Texts(), std::vector<std::string>{"  OK        "});
  EXPECT_EQ(inst_->StoredWrites(), 1u);
}

TEST_F(Connected6, RequestMeetingTheGiveUpIsDropped) {
  link_->Unplug();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Pass());
  EXPECT_EQ(FailCount, 3);
  SaveToInstrument();  // taken, then the give-up wins
  ASSERT_TRUE(WaitFor([&] { return answers_->boxes.size() == 1; }));
  EXPECT_EQ(answers_->Texts(), std::vector<std::string>{"COM1 and COM2 not available"});
  EXPECT_EQ(WorkerState, RetryState);
  EXPECT_EQ(form_->StaticText1->text(), "searching ...");
  EXPECT_EQ(SlotText(NewLines, 0, LineStride), "");  // the buffers zeroed
  EXPECT_TRUE(LastUnsaved.path.empty()) << "nothing was typed";
}

TEST_F(Connected6, TypedLinesThatTheGiveUpThrowsAwayAreKeptInAFile) {
  Type("Typed on page one");
  form_->Zeilen->setCurrentIndex(2);  // page 1 stored
  Type("Being typed on three");       // shown, not yet stored
  LineBuffer shown = NewLines;
  StoreSlotText(shown, 2, LineStride, "Being typed on three");
  link_->Unplug();
  ASSERT_TRUE(PassUntil([&] { return WorkerState == RetryState; }, 5));
  ASSERT_TRUE(WaitFor([&] { return answers_->boxes.size() == 1; }));
  EXPECT_EQ(answers_->Texts(), std::vector<std::string>{"COM1 and COM2 not available"});
  EXPECT_EQ(SlotText(NewLines, 0, LineStride), "");  // thrown away, as before

  ASSERT_FALSE(LastUnsaved.path.empty()) << LastUnsaved.error;
  const std::filesystem::path kept(LastUnsaved.path);
  EXPECT_EQ(kept.parent_path(), std::filesystem::path(BackupFolder()));
  EXPECT_EQ(kept.filename().string().rfind("unsaved_Kalmitron_V4.10_", 0), 0u) << kept;
  EXPECT_EQ(FileBytes(LastUnsaved.path), Bytes(shown));
  // The status line names the file with its folder and fits beside "Exit";
  // its tooltip has the whole path.
  ASSERT_TRUE(WaitFor([&] { return form_->StaticText1->toolTip() == QString::fromStdString(LastUnsaved.path); }))
      << form_->StaticText1->toolTip().toStdString();
  const std::string status = form_->StaticText1->text().toStdString(), name = kept.filename().string();
  EXPECT_TRUE(status.size() > name.size() && status.compare(status.size() - name.size(), name.size(), name) == 0)
      << status;
  EXPECT_NE(status.find("backups/"), std::string::npos) << status;
  EXPECT_LE(form_->StaticText1->geometry().right(), form_->Button1->geometry().left());
}

TEST_F(Connected6, LinesTypedAfterAGiveUpAreKeptAtTheNextTakeOver) {
  link_->Unplug();
  ASSERT_TRUE(PassUntil([&] { return WorkerState == RetryState; }, 5));
  EXPECT_TRUE(LastUnsaved.path.empty()) << "nothing was typed before the give-up";
  Type("Typed while it was away");
  link_->Replug();
  ASSERT_TRUE(PassUntil([&] { return WorkerState == IdleState && form_->MaskEdit1->text() == "Line one"; }, 5));
  ASSERT_FALSE(LastUnsaved.path.empty()) << LastUnsaved.error;
  const std::string bytes = FileBytes(LastUnsaved.path);
  ASSERT_EQ(bytes.size(), LineBufferSize);
  LineBuffer kept{};
  std::copy(bytes.begin(), bytes.end(), kept.begin());
  EXPECT_EQ(SlotText(kept, 0, LineStride), "Typed while it was away");
  EXPECT_TRUE(WaitFor([&] { return form_->StaticText1->toolTip() == QString::fromStdString(LastUnsaved.path); }))
      << form_->StaticText1->toolTip().toStdString();
}

// Sets an environment variable for one test and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Typed lines that the give-up throws away, with the backups folder unable
// to take a file: a file stands where its folder would be made.
class UnsavedWithoutBackupsFolder : public Connected6 {
 protected:
  void GiveUpWithTypedLines() {
    dir_.Write("not a folder", "a file");
    data_.emplace("XDG_DATA_HOME", dir_.File("not a folder").toStdString());
    Type("Typed before it went");
    link_->Unplug();
    ASSERT_TRUE(PassUntil([&] { return WorkerState == RetryState; }, 5));
  }
  std::optional<ScopedEnv> data_;
};

TEST_F(UnsavedWithoutBackupsFolder, TheyGoToTheTemporaryFolder) {
  TempFolder tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.Path().toStdString());
  ASSERT_NO_FATAL_FAILURE(GiveUpWithTypedLines());
  ASSERT_FALSE(LastUnsaved.path.empty()) << LastUnsaved.error;
  EXPECT_EQ(std::filesystem::path(LastUnsaved.path).parent_path(), tmp.Path().toStdString());
  EXPECT_NE(LastUnsaved.fallbackFrom.find("cannot create the backup folder"), std::string::npos)
      << LastUnsaved.fallbackFrom;
  LineBuffer kept{};
  const std::string bytes = FileBytes(LastUnsaved.path);
  ASSERT_EQ(bytes.size(), LineBufferSize);
  std::copy(bytes.begin(), bytes.end(), kept.begin());
  EXPECT_EQ(SlotText(kept, 0, LineStride), "Typed before it went");
  // The status line names the file where it is.
  EXPECT_TRUE(WaitFor([&] { return form_->StaticText1->toolTip() == QString::fromStdString(LastUnsaved.path); }))
      << form_->StaticText1->toolTip().toStdString();
  EXPECT_EQ(SlotText(NewLines, 0, LineStride), "");  // then thrown away, as before
}

TEST_F(UnsavedWithoutBackupsFolder, WhenNoFolderTakesThemTheWindowIsToldWhyBeforeTheyGo) {
  ScopedEnv tmpdir("TMPDIR", dir_.File("not a folder").toStdString() + "/tmp");
  ASSERT_NO_FATAL_FAILURE(GiveUpWithTypedLines());
  // The box of no link, then the box that says why the lines are lost.
  ASSERT_TRUE(WaitFor([&] { return answers_->boxes.size() == 2; }));
  EXPECT_EQ(answers_->boxes[1].text, UnsavedLostText);
  EXPECT_EQ(answers_->boxes[1].icon, QMessageBox::Warning);
  EXPECT_EQ(answers_->boxes[1].informative, LastUnsaved.error);
  EXPECT_TRUE(LastUnsaved.path.empty());
  EXPECT_NE(LastUnsaved.error.find("cannot create the backup folder"), std::string::npos) << LastUnsaved.error;
  EXPECT_NE(LastUnsaved.error.find("cannot create the folder " + dir_.File("not a folder").toStdString() + "/tmp"),
            std::string::npos)
      << LastUnsaved.error;
  EXPECT_EQ(form_->StaticText1->text(), "unsaved lines: no file could be written");
}

TEST_F(Connected6, AnotherTypeRefusesTheWriteThenIsTakenOver) {
  inst_->SetType(4);
  inst_->SetLine(0, "Three-line model");
  ASSERT_TRUE(Pass());  // a failed check: now type 4, read as type 6
  EXPECT_EQ(FailCount, 1);
  const auto before = inst_->Trace().size();
  SaveToInstrument();
  ASSERT_TRUE(WaitFor([&] { return answers_->boxes.size() == 1; }));
  EXPECT_EQ(answers_->Texts(), std::vector<std::string>{"write error"});
  // Nothing was sent but the presence checks.
  const auto trace = inst_->Trace();
  for (size_t i = before; i < trace.size(); ++i) {
    if (trace[i].toInstrument) EXPECT_TRUE(trace[i].bytes[0] == 'V' || trace[i].bytes[0] == 0);
  }
  ASSERT_TRUE(PassUntil([&] { return form_->MaskEdit1->text() == "Three-line model"; }, 6));
  EXPECT_EQ(VisiblePages(*form_), 3);
  EXPECT_EQ(form_->MaskEdit2->maxLength(), 20);
  EXPECT_EQ(LineStride, 21);
  EXPECT_EQ(answers_->boxes.size(), 1u);  // the new connect was silent: it found the instrument
}

TEST_F(Connected6, TypedLinesOfAnInstrumentSwappedForAnotherAreKeptInTheirOwnSlots) {
  form_->Zeilen->setCurrentIndex(1);
  Type("Typed for the first");  // being edited on page 2, never stored
  inst_->SetType(4);            // three lines of 21 bytes: slot 2 begins at byte 21, not 24
  inst_->SetLine(1, "Three-line model");
  ASSERT_TRUE(PassUntil([&] { return form_->MaskEdit1->text() == "Three-line model"; }, 8));
  ASSERT_FALSE(LastUnsaved.path.empty()) << LastUnsaved.error;
  const std::string bytes = FileBytes(LastUnsaved.path);
  ASSERT_EQ(bytes.size(), LineBufferSize);
  LineBuffer kept{};
  std::copy(bytes.begin(), bytes.end(), kept.begin());
  EXPECT_EQ(SlotText(kept, 0, 24), "Line one");
  EXPECT_EQ(SlotText(kept, 1, 24), "Typed for the first");
  EXPECT_EQ(form_->StaticText1->toolTip().toStdString(), LastUnsaved.path);
}

TEST_F(Connected6, EachBackupHoldsWhatTheInstrumentHeldBeforeThatWrite) {
  const LineBuffer asRead = OldLines;
  Type("First write");
  SaveToInstrument();
  ASSERT_TRUE(WaitFor([&] { return answers_->boxes.size() == 1; }));
  const std::string first = LastBackup.path;
  EXPECT_EQ(FileBytes(first), Bytes(asRead));
  Type("Second write");
  SaveToInstrument();
  ASSERT_TRUE(WaitFor([&] { return answers_->boxes.size() == 2; }));
  EXPECT_EQ(answers_->Texts(), (std::vector<std::string>{"  OK        ", "  OK        "}));
  ASSERT_NE(LastBackup.path, first);
  LineBuffer held = asRead;
  StoreSlotText(held, 0, LineStride, "First write");
  EXPECT_EQ(FileBytes(LastBackup.path), Bytes(held));
}

TEST_F(Connected6, LinesThatReadBackOtherwiseAreAWriteErrorNamingTheLine) {
  // The instrument spoils line 1 as soon as it has stored, while it is still busy.
  inst_->SetBusyTime(800ms);
  std::atomic<bool> done{false};
  std::thread spoiler([&] {
    while (!done && inst_->StoredWrites() == 0) std::this_thread::sleep_for(1ms);
    if (!done) inst_->SetLine(0, "Spoilt");
  });
  Type("Written");
  SaveToInstrument();
  done = true;
  spoiler.join();
  ASSERT_TRUE(WaitFor([&] { return answers_->boxes.size() == 1; }));
  EXPECT_EQ(answers_->Texts(), std::vector<std::string>{"write error"});
  EXPECT_EQ(answers_->boxes[0].informative,
            "line 1 differs: written \"Written\", read back \"Spoilt\"\n" + LastBackup.path);
  EXPECT_EQ(form_->MaskEdit1->text(), "Line one");  // nothing known to be written
  EXPECT_EQ(SlotText(NewLines, 0, LineStride), "Written");
  EXPECT_EQ(form_->StaticText1->text().left(19), "Port: 2; IDString: ");
}

TEST_F(Connected6, LinkCutDuringAWriteIsAWriteErrorAndTheInstrumentComesBack) {
  Type("Cut short");
  sim::Faults cut;
  cut.cutAt = sim::Step::LetterAck;
  inst_->SetFaults(cut);
  SaveToInstrument();
  ASSERT_TRUE(WaitFor([&] { return answers_->boxes.size() == 1; }));
  EXPECT_EQ(answers_->Texts(), std::vector<std::string>{"write error"});
  EXPECT_EQ(answers_->boxes[0].icon, QMessageBox::Warning);
  EXPECT_EQ(answers_->boxes[0].title, "Warnung");
  EXPECT_EQ(SlotText(NewLines, 0, LineStride), "Cut short");  // the edit is kept
  EXPECT_FALSE(ErrorLog().empty());  // the cause is logged
  // The port is gone; after the checks the worker connects again and finds it.
  ASSERT_TRUE(PassUntil([&] { return WorkerState == IdleState && FailCount == 0 && ReadType == 6 &&
                                     passes_ > 6; }, 10));
  ASSERT_TRUE(PassUntil([&] { return form_->MaskEdit1->text() == "Line one"; }, 3));
  EXPECT_EQ(SlotText(NewLines, 0, LineStride), "Line one");  // unsaved edits replaced
  Type("After the cut");
  SaveToInstrument();
  ASSERT_TRUE(WaitFor([&] { return answers_->boxes.size() == 2; }));
  EXPECT_EQ(answers_->boxes[1].text, "  OK        ");
  EXPECT_EQ(inst_->Line(0), "After the cut");
}

// --- the real timer ------------------------------------------------------------

TEST_F(WorkerWindow, WithTheRealTimerTheLinesAppearAndTheWindowCloses) {
  sim::Instrument& inst = Attach(6);
  inst.SetLine(0, "Timer driven");
  form_ = std::make_unique<TForm1>(languageDir_.Path(), QStringList{"linewright"});
  form_->show();
  ASSERT_TRUE(WaitFor([&] { return form_->MaskEdit1->text() == "Timer driven"; }, 15s));
  ASSERT_TRUE(WaitFor([&] { return form_->StaticText1->text().contains("IDString: Kalmitron"); }));
  form_->Button1->click();
  ASSERT_TRUE(WaitFor([&] { return !form_->isVisible(); }, 15s));
  EXPECT_TRUE(form_->SerThread->wait(QDeadlineTimer(5000)));
}

}  // namespace
