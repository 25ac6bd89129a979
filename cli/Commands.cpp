#include "Commands.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "AddressFile.h"
#include "AddressLines.h"
#include "ComPort.h"
#include "Backup.h"
#include "FormState.h"
#include "GacCommand.h"
#include "InstrumentWorker.h"
#include "Json.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "RegularFile.h"
#include "Utf8Path.h"
#include "WholeFile.h"
#include "Windows1252.h"

namespace {

// The worker's host for a single thread and no window: every routine runs at
// once, in the order given; notifications and write results are kept for the
// command to report.
class CliHost : public WorkerHost {
 public:
  void Synchronize(std::function<void()> routine) override { routine(); }
  void Queue(std::function<void()> routine) override { routine(); }
  // Nothing is shown after a write: the tool ends with its last exchange.
  bool PausesBeforeResult() const override { return false; }

  void ShowNotification() override {
    if (NotifyKind != NotifyGeometry) notified.push_back(NotifyKind);
  }
  // The status texts reach standard error through the log observer already.
  void ShowStatus(const std::string&) override {}
  void EnableButtons(uint8_t, bool) override {}
  void ShowWriteResult(const std::string& text, bool append) override {
    writeResult = append ? writeResult + text : text;
  }
  // As the window after a take-over: page 1 is shown, and the store that
  // follows puts its text back through the edit (display form and back).
  void ShowTakenOverLines() override { StoreFromEdit(0, SlotText(NewLines, 0, LineStride)); }

  // A line that the new-line edit of page k holds (display bytes) stored as
  // the window stores it when the page is left.
  static void StoreFromEdit(int32_t k, const std::string& stored) {
    const uint8_t type = InstrumentType.load();
    StoreSlotText(NewLines, k, LineStride, ToStoredForm(ToDisplayForm(stored, type), type));
  }

  std::vector<uint8_t> notified;  // the message boxes the window would show
  std::string writeResult;        // type 10: "Res Write n" and "\nRes Save n"
};

const std::string& Message(int32_t key) { return MessageTexts.at(key); }

// The failure of a connect, by the box the window would show.
CommandOutcome ConnectFailure(const CliHost& host) {
  CommandOutcome o;
  const uint8_t kind = host.notified.empty() ? NotifyNoInstrument : host.notified.back();
  switch (kind) {
    case NotifyNoLink:
      o.status = ExitNoLink;
      o.messages.push_back(Message(NoLinkMessage));
      break;
    case NotifyNoAddressMemory:
      o.status = ExitNoAddressMemory;
      o.messages.push_back(Message(NoAddressMemoryMessage));
      break;
    default:
      o.status = ExitNoInstrument;
      o.messages.push_back(Message(NoInstrumentMessage));
      break;
  }
  return o;
}

// The number of lines the instrument keeps: 8, 3, or 0 without an address area.
int32_t InstrumentLineCount() {
  if (LineStride == 0) return 0;
  return std::min<int32_t>(AreaLength / LineStride, LineCount);
}

std::string DisplayUtf8(const std::string& stored) { return Cp1252ToUtf8(ToDisplayForm(stored, InstrumentType.load())); }

std::vector<std::string> InstrumentLines(const LineBuffer& lines) {
  std::vector<std::string> texts;
  for (int32_t k = 0; k < InstrumentLineCount(); ++k) texts.push_back(DisplayUtf8(SlotText(lines, k, LineStride)));
  return texts;
}

// The identification as shown: IdString without the line end and blanks
// that the instrument sends behind the text.
std::string ShownId() {
  std::string id = Cp1252ToUtf8(IdString);
  while (!id.empty() && static_cast<unsigned char>(id.back()) <= ' ') id.pop_back();
  return id;
}

JsonObject Identity() {
  return JsonObject()
      .Add("port", ActivePort)
      .Add("type", static_cast<int>(InstrumentType.load()))
      .Add("id", ShownId());
}

std::string IdentityText() {
  return "port: " + std::to_string(ActivePort) + "\ntype: " + std::to_string(InstrumentType.load()) +
         "\nid: " + ShownId() + "\n";
}

std::string Summary() {
  return "port " + std::to_string(ActivePort) + ", type " + std::to_string(InstrumentType.load()) + ", \"" + ShownId() + "\", " + std::to_string(InstrumentLineCount()) + " lines";
}

// Connect, identify, size the area and take the lines over, as the worker's
// first two passes do. False with the outcome filled on failure.
bool ConnectAndTakeOver(CliHost& host, CommandOutcome& o) {
  ResetInstrumentWorker();
  if (!ConnectAndSize(host)) {
    o = ConnectFailure(host);
    return false;
  }
  TakeOverLines(host);
  return true;
}

CommandOutcome Identify(CliHost& host) {
  CommandOutcome o;
  bool found = false;
  try {
    found = GacCommand(G_Connect1);
  } catch (const std::exception& e) {
    Log(1, "connect: %s", e.what());
  }
  if (!found) {
    LogLinkOpenReasons();
    host.notified.push_back(IdString.empty() ? NotifyNoLink : NotifyNoInstrument);
    return ConnectFailure(host);
  }
  o.json = Identity().Text();
  o.text = IdentityText();
  return o;
}

CommandOutcome Read(CliHost& host, const CliOptions& options) {
  CommandOutcome o;
  // A target that can never take the file (a pipe, a device, a folder) is
  // refused before the instrument is asked anything.
  if (const std::string refused = options.outFile.empty() ? std::string() : RefusedTarget(options.outFile);
      !refused.empty()) {
    o.status = ExitUsage;
    o.messages.push_back("cannot save the address file " + options.outFile + ": " + refused);
    return o;
  }
  if (!ConnectAndTakeOver(host, o)) return o;
  const std::vector<std::string> lines = InstrumentLines(OldLines);
  o.messages.push_back(Summary());
  if (lines.empty()) o.messages.push_back("this instrument keeps no address lines");
  if (!options.outFile.empty()) {
    // What "Save to FILE" saves right after the take-over.
    const std::string error = SaveAddressFile(options.outFile, NewLines);
    if (!error.empty()) {
      o.status = ExitUsage;
      o.messages.push_back("cannot save the address file " + options.outFile + ": " + error);
      return o;
    }
    o.messages.push_back("address file saved: " + options.outFile);
  }
  o.json = Identity()
               .Add("line_stride", LineStride)
               .Add("area_length", AreaLength)
               .Add("lines", lines)
               .Text();
  for (const std::string& line : lines) o.text += line + "\n";
  return o;
}

// The type 10 results "Res Write n" and "Res Save n" as numbers; -1 when absent.
long long ResultNumber(const std::string& results, const std::string& label) {
  const size_t at = results.find(label);
  if (at == std::string::npos) return -1;
  return std::strtol(results.c_str() + at + label.size(), nullptr, 10);
}

// The typed text of --line: UTF-8 to the window's code page, as the edit
// takes a typed character; said on standard error what changed.
std::string TypedLine(int k, const std::string& utf8, CommandOutcome& o) {
  std::string display = Utf8ToCp1252(utf8);
  const auto marks = [](const std::string& s) { return std::count(s.begin(), s.end(), '?'); };
  if (const auto replaced = marks(display) - marks(utf8); replaced > 0)
    o.messages.push_back("line " + std::to_string(k) + ": " + std::to_string(replaced) +
                         " character(s) have no Windows-1252 form and became '?'");
  const int32_t limit = TypingLimit(LineStride);
  if (limit >= 0 && display.size() > static_cast<size_t>(limit)) {
    display.resize(static_cast<size_t>(limit));
    o.messages.push_back("line " + std::to_string(k) + ": cut to " + std::to_string(limit) +
                         " characters, as many as the instrument keeps");
  }
  return display;
}

CommandOutcome WriteError(CommandOutcome o, const std::string& why) {
  o.status = ExitWriteError;
  o.messages.push_back(Message(WriteErrorMessage) + (why.empty() ? "" : ": " + why));
  return o;
}

CommandOutcome UsageFailure(CommandOutcome o, const std::string& message) {
  o.status = ExitUsage;
  o.messages.push_back(message);
  return o;
}

// The lines of a UTF-8 text file, one per address line: line ends LF or
// CR LF, a last line without one, a byte order mark at the start dropped.
std::vector<std::string> TextFileLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

// How to make an address file, for a --from file that is none.
constexpr const char* AddressFileHint =
    "an address file holds the 192 bytes of the eight lines: make one with \"linewright-cli read --out FILE\" "
    "or Save to FILE in the window, give the lines as text with --lines-from FILE, or load it anyway with "
    "--any-size";

CommandOutcome Write(CliHost& host, const CliOptions& options) {
  CommandOutcome o;
  // Files that cannot be taken stop the command before any traffic.
  if (!options.fromFile.empty()) {
    LineBuffer probe{};
    if (const std::string error = LoadAddressFile(options.fromFile, probe); !error.empty())
      return UsageFailure(o, "cannot load the address file " + options.fromFile + ": " + error);
    std::error_code ec;
    const auto size = std::filesystem::file_size(PathFromUtf8(options.fromFile), ec);
    if (!options.anySize && !ec && size != LineBuffer().size())
      return UsageFailure(o, options.fromFile + " holds " + std::to_string(size) + " bytes, not an address file; " +
                                 AddressFileHint);
  }
  std::vector<std::string> fileLines;
  if (!options.linesFile.empty()) {
    std::string text, why;
    if (ReadRegularFile(options.linesFile, text, why) != FileRead::Done)
      return UsageFailure(o, "cannot read the lines of " + options.linesFile + ": " + why);
    fileLines = TextFileLines(text);
    if (fileLines.size() > static_cast<size_t>(LineCount))
      return UsageFailure(o, options.linesFile + " holds " + std::to_string(fileLines.size()) +
                                 " lines; an instrument keeps at most " + std::to_string(LineCount));
  }
  if (!ConnectAndTakeOver(host, o)) return o;
  o.messages.push_back(Summary());

  const int32_t count = InstrumentLineCount();
  // As in the window, the write is tried all the same, and fails.
  if (count == 0) o.messages.push_back("this instrument keeps no address lines");
  for (const auto& [k, text] : options.lines)
    if (count > 0 && k > count)
      return UsageFailure(o, "line " + std::to_string(k) + ": this instrument keeps " + std::to_string(count) +
                                 " lines; nothing was written");
  if (count > 0 && fileLines.size() > static_cast<size_t>(count))
    return UsageFailure(o, options.linesFile + " holds " + std::to_string(fileLines.size()) +
                               " lines; this instrument keeps " + std::to_string(count) + "; nothing was written");

  if (!options.fromFile.empty()) {
    // "Load from FILE"; the edit of page 1 then shows the loaded line, and
    // the store before the write puts it back through the edit.
    if (const std::string error = LoadAddressFile(options.fromFile, NewLines); !error.empty())
      return UsageFailure(o, "cannot load the address file " + options.fromFile + ": " + error);
    CliHost::StoreFromEdit(0, SlotText(NewLines, 0, LineStride));
  }
  // The lines of the text file, then each --line, as typed on their pages.
  std::vector<std::pair<int, std::string>> typed;
  for (size_t k = 0; k < fileLines.size(); ++k) typed.emplace_back(static_cast<int>(k) + 1, fileLines[k]);
  typed.insert(typed.end(), options.lines.begin(), options.lines.end());
  for (const auto& [k, text] : typed) {
    const uint8_t type = InstrumentType.load();
    StoreSlotText(NewLines, k - 1, LineStride, ToStoredForm(TypedLine(k, text, o), type));
  }

  // "Save to instrument": the request, taken by the next pass.
  const uint8_t writtenType = InstrumentType.load();
  host.notified.clear();
  ReadBackWrites = options.verify;
  PendingRequest = WriteRequest;
  WorkerPass(host);  // keeps the backup first, writes only when it is kept, then reads the lines back
  const BackupResult backup = LastBackup;
  if (!backup.error.empty()) return WriteError(o, backup.error + "; nothing was written");
  if (!backup.path.empty()) o.messages.push_back("backup of the lines as read: " + backup.path);

  JsonObject json;
  json.Add("result", "write error");
  if (writtenType == 10) {
    json.Add("res_write", ResultNumber(host.writeResult, "Res Write "));
    json.Add("res_save", ResultNumber(host.writeResult, "Res Save "));
    o.messages.push_back(host.writeResult.substr(0, host.writeResult.find('\n')));
    if (host.writeResult.find('\n') != std::string::npos)
      o.messages.push_back(host.writeResult.substr(host.writeResult.find('\n') + 1));
  }
  json.Add("backup", backup.path);
  const auto failed = [&](const std::string& why) {
    json.Add("message", Message(WriteErrorMessage) + (why.empty() ? "" : ": " + why));
    CommandOutcome failure = WriteError(o, why);
    failure.json = json.Text();
    failure.text.clear();
    return failure;
  };
  if (host.notified.empty() || host.notified.back() != NotifyWriteDone) return failed(LastWriteError);
  if (options.verify) o.messages.push_back("verified: the instrument holds the lines written");
  json = JsonObject();
  json.Add("result", "ok");
  if (writtenType == 10) {
    json.Add("res_write", ResultNumber(host.writeResult, "Res Write "));
    json.Add("res_save", ResultNumber(host.writeResult, "Res Save "));
  }
  json.Add("backup", backup.path);
  o.json = json.Text();
  o.text = "ok\n";
  return o;
}

}  // namespace

std::string ShownIdentification() { return ShownId(); }

std::vector<std::string>& LoggedErrors() {
  static std::vector<std::string> errors;
  return errors;
}

CommandOutcome RunInstrumentCommand(const CliOptions& options) {
  CliHost host;
  CommandOutcome o;
  switch (options.command) {
    case Command::Identify:
      o = Identify(host);
      break;
    case Command::Read:
      o = Read(host, options);
      break;
    case Command::Write:
      o = Write(host, options);
      break;
    default:
      o.status = ExitUsage;
      o.messages.push_back("not an instrument command");
      break;
  }
  const bool connectFailed = o.status == ExitNoLink || o.status == ExitNoInstrument;
  if (connectFailed) CloseLink();
  if (o.status != ExitDone && o.json.empty()) {
    JsonObject json;
    json.Add("error", o.messages.empty() ? std::string("failed") : o.messages.back());
    // Why each link of the scan did not open; on standard error they came
    // as log lines of their own.
    if (connectFailed) json.Add("reasons", LinkOpenReasons());
    o.json = json.Text();
  }
  return o;
}
