#include "FormModel.h"

#include "AddressLines.h"
#include "FormState.h"
#include "IniFile.h"
#include "InstrumentWorker.h"
#include "LanguageFile.h"
#include "LinkState.h"
#include "WorkerHost.h"
#include "Windows1252.h"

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

}  // namespace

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

void FormModel::ChangePage(int32_t page, const std::string& newLineText) {
  StoreLine(newLineText);
  shownPage_ = page < 0 ? 0 : page;
}

void FormModel::ShowWriteResult(const std::string& text, bool append) {
  preview_ = append ? preview_ + text : text;
}

bool FormModel::CloseQuery() {
  if (CloseStage.load() != 0) return true;
  CloseStage = 1;
  timerPeriod_ = ClosePeriod;
  return false;
}

TickAction FormModel::Tick() {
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
