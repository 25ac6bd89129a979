// linewright-cli: the address editor's instrument work without a window, for
// scripts and batch programming. Results on standard output (text, or one
// JSON object with --json), messages on standard error, and an exit status
// a script can trust (Commands.h).
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Batch.h"
#include "CommandLine.h"
#include "Commands.h"
#include "Journal.h"
#include "JournalCommand.h"
#include "Json.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "Options.h"
#include "Ports.h"
#include "Settings.h"
#include "Trace.h"

namespace {

constexpr const char* ProgramName = "linewright-cli";

void Say(const std::string& message) { std::fprintf(stderr, "%s: %s\n", ProgramName, message.c_str()); }

void Print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

int Fail(int status, const std::string& message, bool json) {
  Say(message);
  if (json) Print(JsonObject().Add("error", message).Text() + "\n");
  return status;
}

// Shown on failure (and with --verbose): every log line up to the level.
void ObserveLog(int verbose) {
  LogObserver = [verbose](int32_t level, const std::string& text) {
    if (level == 1) LoggedErrors().push_back(text);
    if (level <= verbose) Say("[" + std::to_string(level) + "] " + text);
  };
}

// Starts the link module and shuts it down at the end, on every way out.
struct LinkModule {
  LinkModule() { LinkStartup(); }
  ~LinkModule() { LinkShutdown(); }
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = CommandLineArguments(argc, argv);
  CliOptions options;
  try {
    options = ParseArguments(arguments);
  } catch (const EUsage& e) {
    // The fault in one line, and where the whole usage is; --help prints it.
    bool json = false;
    for (const std::string& a : arguments) json = json || a == "--json";
    const int status = Fail(ExitUsage, e.what(), json);
    Say(std::string("try \"") + ProgramName + " --help\" for the commands and options");
    return status;
  }
  if (options.command == Command::Help) {
    Print(UsageText());
    return ExitDone;
  }
  if (options.command == Command::Version) {
    Print(std::string(ProgramName) + " " + LINEWRIGHT_VERSION + "\n");
    return ExitDone;
  }
  if (options.command == Command::Journal) {
    const CommandOutcome listed = ListJournal({options.ident, options.since}, options.json);
    for (const std::string& m : listed.messages) Say(m);
    Print(listed.text);
    return listed.status;
  }
  JournalProgram = ProgramName;

  // A settings file named by LINEWRIGHT_CONFIG that is not there is a
  // mistake, not a wish for no settings; one that is no regular file is passed over.
  const SettingsFileState settings = CheckSettingsFile();
  if (const std::string error = settings.Error(); !error.empty()) return Fail(ExitUsage, error, options.json);
  if (const std::string warning = settings.Warning(); !warning.empty()) Say("warning: " + warning);

  LinkModule link;
  // The window's PORTnn option: the last port of the scan and the one tried first.
  if (options.port) LastPort = PreferredPort = *options.port;
  ObserveLog(options.verbose);

  std::unique_ptr<LinkTrace> trace;
  try {
    trace = std::make_unique<LinkTrace>(options.traceFile, options.verbose >= 3);
  } catch (const std::exception& e) {
    return Fail(ExitUsage, e.what(), options.json);
  }

  if (options.command == Command::Ports) {
    PortReport report = SurveyPorts();
    report.settings = settings;
    Print(options.json ? PortReportJson(report) + "\n" : PortReportText(report));
    return ExitDone;
  }

  if (options.command == Command::Write && options.each) return RunBatch(options, Say);

  CommandOutcome outcome;
  try {
    outcome = RunInstrumentCommand(options);
  } catch (const std::exception& e) {
    // Nothing below should raise past the worker's steps; if it does, it is
    // a failure of its own kind and still a message, never a crash.
    outcome.status = options.command == Command::Write ? ExitWriteError : ExitNoInstrument;
    outcome.messages = {e.what()};
    outcome.json = JsonObject().Add("error", std::string(e.what())).Text();
  }
  // The causes of a failure the log saw, when --verbose has not shown them.
  if (outcome.status != ExitDone && options.verbose < 1)
    for (const std::string& e : LoggedErrors()) Say(e);
  for (const std::string& m : outcome.messages) Say(m);
  if (!JournalWarning.empty()) Say(JournalWarning);
  Print(options.json ? outcome.json + "\n" : outcome.text);
  return outcome.status;
}
