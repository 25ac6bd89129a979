// The instrument commands of linewright-cli: identify, read and write, run
// through the worker's own steps (InstrumentWorker.h) with a host that has
// no window, and what each prints.
#pragma once

#include <string>
#include <vector>

#include "Options.h"

// Exit statuses: what a workshop script may rely on.
inline constexpr int ExitDone = 0;
inline constexpr int ExitUsage = 1;           // the command line, or a file it names
inline constexpr int ExitNoLink = 3;          // "COM1 and COM2 not available": no port could be opened
inline constexpr int ExitNoInstrument = 4;    // "no instrument found": a port opened, nobody identified
inline constexpr int ExitNoAddressMemory = 5; // "no adress memory": the address area could not be read
inline constexpr int ExitWriteError = 6;      // "write error": the write failed or read back different

// What a command hands back: the exit status, the JSON object or the text
// for standard output, and the messages for standard error.
struct CommandOutcome {
  int status = ExitDone;
  std::string json;                   // the one JSON object (with --json)
  std::string text;                   // standard output without --json
  std::vector<std::string> messages;  // each one line on standard error
};

// Runs identify, read or write. The link module must be started; the caller
// has set LastPort and PreferredPort and the log observer.
CommandOutcome RunInstrumentCommand(const CliOptions& options);

// The identification of the instrument last identified as the commands show
// it: without the line end and the blanks that the instrument sends behind it.
std::string ShownIdentification();

// Every level 1 log line seen since the run began; printed with a failure so
// that it names its cause (a refused port, a busy one) without --verbose.
std::vector<std::string>& LoggedErrors();
