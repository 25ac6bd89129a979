#include "FormModel.h"

#include <algorithm>

#include "AddressFile.h"
#include "AddressLines.h"
#include "Backup.h"
#include "FormState.h"
#include "FormView.h"
#include "IniFile.h"
#include "InstrumentWorker.h"
#include "LanguageFile.h"
#include "LinkState.h"
#include "PortOption.h"
#include "Utf8Path.h"
#include "WorkerHost.h"
#include "Windows1252.h"
#include "WorkerFrame.h"

namespace {

std::string DisplayText(const std::string& stored) {
  return Cp1252ToUtf8(ToDisplayForm(stored, InstrumentType.load()));
}

std::string StoredText(const std::string& shown) {
  return ToStoredForm(Utf8ToCp1252(shown), InstrumentType.load());
}

bool IsLocalised(const FormControl& c) {
  const bool textKind = c.kind == ComponentKind::Button || c.kind == ComponentKind::StaticText ||
                        c.kind == ComponentKind::TabSheet;
  return textKind && c.key != 0;
}

// Which layout a loaded file has, as far as its bytes tell: lines beyond the
// three of 21 bytes, or three lines of 21 bytes and nothing after them.
constexpr size_t ThreeLineArea = 63;
constexpr uint16_t ThreeLineStride = 21;

bool HoldsMoreThanThreeLines(const LineBuffer& lines) {
  return std::any_of(lines.begin() + ThreeLineArea, lines.end(), [](uint8_t b) { return b != 0; });
}

bool HasThreeLineLayout(const LineBuffer& lines) {
  if (HoldsMoreThanThreeLines(lines)) return false;
  // A line begins at byte 21 or 42, right after the NUL of the one before.
  for (size_t start : {size_t{ThreeLineStride}, size_t{2 * ThreeLineStride}})
    if (lines[start - 1] == 0 && lines[start] != 0) return true;
  return false;
}

std::string FileName(const std::string& path) { return Utf8FromPath(PathFromUtf8(path).filename()); }

}  // namespace

int32_t FittingPixels(int32_t largest, int32_t smallest, const std::function<bool(int32_t pixels)>& fits) {
  for (int32_t pixels = largest; pixels > smallest; --pixels)
    if (fits(pixels)) return pixels;
  return smallest;
}

bool NotificationBoxFor(uint8_t kind, NotificationBox& box) {
  struct Row {
    uint8_t kind;
    BoxIcon icon;
    const char* title;
    int32_t messageKey;     // 0: the fixed text
    const char* fixedText;
  };
  static constexpr Row Rows[] = {
      {NotifyNoLink, BoxIcon::Error, "Fehler", NoLinkMessage, nullptr},
      {NotifyNoInstrument, BoxIcon::Warning, "Warnung", NoInstrumentMessage, nullptr},
      {NotifyWriteError, BoxIcon::Warning, "Warnung", WriteErrorMessage, nullptr},
      {NotifyNoAddressMemory, BoxIcon::Warning, "Warnung", NoAddressMemoryMessage, nullptr},
      {NotifyWriteDone, BoxIcon::Information, "Information", 0, WriteDoneText},
      {NotifySettingsFileMissing, BoxIcon::Warning, "Warnung", 0, SettingsFileMissingText},
      {NotifyUnsavedLost, BoxIcon::Warning, "Warnung", 0, UnsavedLostText},
  };
  for (const Row& row : Rows) {
    if (row.kind != kind) continue;
    box = {row.icon, row.title, row.messageKey ? MessageTexts[row.messageKey] : row.fixedText, kind == NotifyNoLink};
    return true;
  }
  return false;
}

FormModel::FormModel() : Title(FormTitle), enabledButtons_(AllActionButtons) {
  // The components of Form1 in the order the form creates them.
  Add("Panel1", ComponentKind::Panel, 0, "");
  Add("Image1", ComponentKind::Image, 0, "");
  Add("Zeilen", ComponentKind::PageControl, 0, "");
  for (int k = 0; k < LineCount; ++k) {
    static const char* const Pages[] = {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4",
                                        "TabSheet5", "TabSheet6", "TabSheet7", "TabSheet8"};
    Add(Pages[k], ComponentKind::TabSheet, k + 1, "Line" + std::to_string(k + 1));
  }
  Add("StaticText3", ComponentKind::StaticText, 9, "Old line:");
  Add("MaskEdit1", ComponentKind::Edit, 0, "");
  Add("StaticText4", ComponentKind::StaticText, 10, "New line:");
  Add("MaskEdit2", ComponentKind::Edit, 0, "");
  Add("StaticText5", ComponentKind::StaticText, 0, "");
  Add("StaticText2", ComponentKind::StaticText, 11, "Version:");
  Add("StaticText1", ComponentKind::StaticText, 0, " ");
  Add("Button3", ComponentKind::Button, 12, "Save to instrument");
  Add("Button4", ComponentKind::Button, 13, "Save to FILE");
  Add("Button5", ComponentKind::Button, 14, "Load from FILE");
  Add("Button1", ComponentKind::Button, 15, "Exit");
  Add("Timer1", ComponentKind::Timer, 0, "");
}

FormControl& FormModel::Add(const char* name, ComponentKind kind, int32_t key, std::string text) {
  return Controls.emplace_back(FormControl{name, kind, key, std::move(text)});
}

FormControl* FormModel::Find(std::string_view name) {
  for (FormControl& c : Controls)
    if (name == c.name) return &c;
  return nullptr;
}

const FormControl* FormModel::Find(std::string_view name) const {
  return const_cast<FormModel*>(this)->Find(name);
}

const std::string& FormModel::Text(std::string_view name) const {
  static const std::string none;
  const FormControl* c = Find(name);
  return c ? c->text : none;
}

bool FormModel::ApplyLanguageFile(const std::string& path) {
  IniFile file;
  if (!file.Load(path)) return false;
  Title = LanguageLookup(file, FormTitleKey, Title);
  for (auto c = Controls.rbegin(); c != Controls.rend(); ++c)
    if (IsLocalised(*c)) c->text = LanguageLookup(file, c->key, c->text);
  for (auto& [key, text] : MessageTexts) text = LanguageLookup(file, key, text);
  return true;
}

void FormModel::EnableButtons(uint8_t buttons, bool enabled) {
  enabledButtons_ = enabled ? (enabledButtons_ | buttons) : (enabledButtons_ & ~buttons);
}

void FormModel::ApplyGeometry() {
  allPages_ = ShowsAllPages(InstrumentTypeMask);
  typingLimit_ = ::TypingLimit(LineStride);
}

bool FormModel::PageVisible(int32_t k) const { return k < 3 || allPages_; }

std::string FormModel::OldLineText() const { return DisplayText(SlotText(OldLines, shownPage_, LineStride)); }

std::string FormModel::NewLineText() const { return DisplayText(SlotText(NewLines, shownPage_, LineStride)); }

void FormModel::StoreLine(const std::string& newLineText) {
  StoreSlotText(NewLines, shownPage_, LineStride, StoredText(newLineText));
  preview_ = DisplayText(::PreviewText(NewLines, LineStride));
}

int32_t FormModel::StepPage(int32_t step) const {
  const int32_t pages = PageVisible(LineCount - 1) ? LineCount : 3;
  return ((shownPage_ + step) % pages + pages) % pages;
}

void FormModel::RebuildPreview() { preview_ = DisplayText(::PreviewText(NewLines, LineStride)); }

LineBuffer FormModel::LinesToSave(const std::string& newLineText) {
  StoreLine(newLineText);
  return NewLines;
}

FileOutcome FormModel::SaveToFile(const std::string& path, const LineBuffer& lines) {
  FileOutcome outcome;
  outcome.error = SaveAddressFile(path, lines);
  outcome.done = outcome.error.empty();
  return outcome;
}

FileOutcome FormModel::LoadFromFile(const std::string& path) {
  FileOutcome outcome;
  outcome.error = LoadAddressFile(path, NewLines);
  outcome.done = outcome.error.empty();
  if (!outcome.done) return outcome;
  RebuildPreview();
  // The bytes of a file for eight lines land in the slots of three, or the
  // other way round: the edits would show them cut elsewhere.
  const bool threeLines = LineStride == ThreeLineStride;
  if (threeLines && HoldsMoreThanThreeLines(NewLines))
    outcome.warning = FileName(path) + ": a file of 8 lines; this instrument keeps 3";
  else if (LineStride != 0 && !threeLines && HasThreeLineLayout(NewLines))
    outcome.warning = FileName(path) + ": a file of 3 lines; this instrument keeps 8";
  if (!outcome.warning.empty()) {
    Log(1, "%s: its lines are laid out for another model than the instrument's", path.c_str());
    statusText_ = outcome.warning;
    statusTip_ = path;
  }
  return outcome;
}

void FormModel::SaveToFile(FormView& view) {
  // The file holds what the window shows now, the line being edited with it,
  // whatever the worker does while the dialog is open.
  const LineBuffer lines = LinesToSave(view.EditedLine());
  view.ShowPreview();
  std::string path;
  if (!view.ChooseFile(true, path)) return;
  const FileOutcome saved = SaveToFile(path, lines);
  if (!saved.done) view.ShowFileError(saved.error);
}

void FormModel::LoadFromFile(FormView& view) {
  std::string path;
  if (!view.ChooseFile(false, path)) return;
  const FileOutcome loaded = LoadFromFile(path);
  if (!loaded.done) {
    view.ShowFileError(loaded.error);
    return;
  }
  view.ZeilenChange();
  view.ShowPreview();
  view.DrawStatus();
}

void FormModel::StoreEditedLine(FormView& view) {
  StoreLine(view.EditedLine());
  view.ShowPreview();
}

void FormModel::ShowTakenOverLines(FormView& view, const std::string& id) {
  TakenOverId = id;
  view.ZeilenChange();
  StoreEditedLine(view);
}

void FormModel::SaveToInstrument(FormView& view, WorkerFrame& worker) {
  StoreEditedLine(view);
  PendingRequest = WriteRequest;
  // Before the first tick the worker has not started; its first pass takes the request.
  if (worker.Started()) worker.WakeUp();
}

void FormModel::ApplyArguments(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) return;
  if (auto port = ParsePortOption(arguments[1])) {
    LastPort = *port;
    PreferredPort = *port;
  }
}

void FormModel::ShowStatus(const std::string& cp1252Text) {
  statusText_ = Cp1252ToUtf8(cp1252Text);
  statusTip_.clear();
}

void FormModel::ShowUnsaved(const std::string& path) {
  statusText_ = path;
  statusTip_ = path;
}

void FormModel::ShowStatus(FormView& view, const std::string& cp1252Text) {
  ShowStatus(cp1252Text);
  view.DrawStatus();
}

void FormModel::ShowUnsaved(FormView& view, const std::string& path) {
  ShowUnsaved(path);
  view.DrawStatus();
}

WindowBox FormModel::KeepTypedLines(const std::string& newLineText) {
  WindowBox result;
  LineBuffer typed;
  if (LineStride != 0) {
    typed = LinesToSave(newLineText);
  } else {
    // Before any instrument the edit has no slot to go to: what it holds is
    // kept in the slot of the form's design.
    typed = NewLines;
    if (!newLineText.empty()) StoreSlotText(typed, shownPage_, LineEditLimit + 1, StoredText(newLineText));
  }
  if (typed == OldLines) return result;
  const BackupResult kept = KeepUnsaved(typed, TakenOverId);
  if (kept.error.empty()) {
    Log(2, "unsaved lines kept in %s", kept.path.c_str());
    ShowUnsaved(kept.path);
    return result;
  }
  Log(1, "unsaved lines lost: %s", kept.error.c_str());
  result.shown = NotificationBoxFor(NotifyUnsavedLost, result.box);
  result.detail = kept.error;
  return result;
}

void FormModel::ChangePage(int32_t page, const std::string& newLineText) {
  StoreLine(newLineText);
  shownPage_ = page < 0 ? 0 : page;
}

void FormModel::ShowWriteResult(const std::string& text, bool append) {
  preview_ = append ? preview_ + text : text;
}

void FormModel::ShowWriteResult(FormView& view, const std::string& text, bool append) {
  ShowWriteResult(text, append);
  view.ShowPreview();
}

bool FormModel::WriteUnderWay() {
  // A request not yet taken counts until the worker has ended: it may still
  // take it. The order of the two reads matters: the worker marks the write
  // as under way before it takes the request.
  if (CloseStage.load() >= 3) return false;
  return PendingRequest.load() != 0 || WriteInFlight.load();
}

bool FormModel::CloseQuery() {
  if (CloseStage.load() == 0) {
    CloseStage = 1;
    timerPeriod_ = ClosePeriod;
    return false;
  }
  // A second request: at once, unless the instrument is in the middle of a
  // write; then the ticks close the window when its exchanges have ended.
  if (WriteUnderWay()) {
    closeAfterWrite_ = true;
    timerPeriod_ = ClosePeriod;
    return false;
  }
  return true;
}

TickAction FormModel::Tick() {
  if (closeAfterWrite_ && !WriteUnderWay()) return TickAction::Close;
  switch (CloseStage.load()) {
    case 0:
      return TickAction::WakeWorker;
    case 1:
      return TickAction::StopWorker;
    case 2:
      return TickAction::None;
    default:
      return TickAction::Close;
  }
}

void FormModel::WorkerToldToStop() {
  timerPeriod_ = ClosePeriod;
  // After the stop request: a worker that sees this stage goes straight on to it.
  CloseStage.fetch_add(1);
}

void FormModel::TimerTick(FormView& view, WorkerFrame& worker) {
  switch (Tick()) {
    case TickAction::WakeWorker:
      // The first tick starts the worker, whose first pass needs no wake-up.
      if (worker.Started())
        worker.WakeUp();
      else
        worker.Start();
      break;
    case TickAction::StopWorker:
      worker.RequestStop();
      if (!worker.Started()) worker.Start();  // closed before the first tick: started only to stop
      worker.WakeUp();
      WorkerToldToStop();
      view.SetTimerPeriod(timerPeriod_);
      break;
    case TickAction::None:
      break;  // the worker is finishing its pass
    case TickAction::Close:
      view.CloseWindow();
      break;
  }
}
