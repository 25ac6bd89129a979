// The command line of linewright-cli: the global options, the command and
// the command's own options, parsed into one plain value.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A command line the tool cannot follow; the text says what is wrong. Ends
// the run with exit status 1.
class EUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Command { None, Identify, Read, Write, Ports, Journal, Help, Version };

struct CliOptions {
  Command command = Command::None;
  std::optional<int> port;  // --port N: the window's PORTnn option
  bool json = false;
  int verbose = -1;         // highest log level printed; -1 none
  std::string traceFile;    // --trace FILE; empty none
  std::string outFile;      // read --out FILE
  std::string fromFile;     // write --from FILE: an address file of 192 bytes
  bool anySize = false;     // write --any-size: --from takes a file of any size, as "Load from FILE"
  std::string linesFile;    // write --lines-from FILE: UTF-8 text, one line per address line
  std::vector<std::pair<int, std::string>> lines;  // write --line K=TEXT, K 1..8, in the given order (UTF-8)
  bool verify = true;       // write without --no-verify
  bool each = false;        // write --each: one instrument after another
  int count = 0;            // write --each --count N; 0: until Ctrl+C
  std::string ident;        // journal --ident TEXT
  std::string since;        // journal --since DATE, in the journal's own form
};

// The level that --verbose without a value stands for: errors and progress.
inline constexpr int DefaultVerboseLevel = 2;
// The highest PORT number the window's option can carry (two digits).
inline constexpr int HighestPort = 99;
// The most instruments that --count takes.
inline constexpr int MostInstruments = 100000;

// Raises EUsage, whose text says the fault in one line: the option, the
// value, what is allowed. The global options may stand before or after the
// command, a command's own options after it.
CliOptions ParseArguments(const std::vector<std::string>& arguments);

// The text of --help.
std::string UsageText();
