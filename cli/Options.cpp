#include "Options.h"

#include <charconv>
#include <string_view>

#include "AddressLines.h"

namespace {

// A whole decimal number from low to high, or nullopt.
std::optional<int> Number(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

Command CommandFromName(std::string_view name) {
  if (name == "identify") return Command::Identify;
  if (name == "read") return Command::Read;
  if (name == "write") return Command::Write;
  if (name == "ports") return Command::Ports;
  return Command::None;
}

// Which command an option belongs to; Command::None for the global ones.
struct OptionRule {
  std::string_view name;
  Command only;
  bool takesValue;
};
constexpr OptionRule Rules[] = {
    {"--port", Command::None, true},   {"--json", Command::None, false},
    {"--trace", Command::None, true},  {"--out", Command::Read, true},
    {"--from", Command::Write, true},  {"--line", Command::Write, true},
    {"--no-verify", Command::Write, false},
};

const char* CommandName(Command c) {
  switch (c) {
    case Command::Read: return "read";
    case Command::Write: return "write";
    default: return "";
  }
}

}  // namespace

CliOptions ParseArguments(const std::vector<std::string>& arguments) {
  CliOptions o;
  // Command options seen before the command is known are checked at the end.
  std::vector<std::pair<std::string, Command>> commandOptions;

  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--help" || a == "-h") {
      o.command = Command::Help;
      return o;
    }
    if (a == "--version") {
      o.command = Command::Version;
      return o;
    }
    if (a == "--verbose") {
      o.verbose = DefaultVerboseLevel;
      continue;
    }
    if (a.starts_with("--verbose=")) {
      auto level = Number(std::string_view(a).substr(10), 0, 3);
      if (!level) throw EUsage("--verbose wants a level from 0 to 3, not \"" + a.substr(10) + "\"");
      o.verbose = *level;
      continue;
    }
    if (!a.starts_with("-")) {
      if (o.command != Command::None) throw EUsage("one command only: \"" + a + "\" is extra");
      o.command = CommandFromName(a);
      if (o.command == Command::None) throw EUsage("unknown command \"" + a + "\"");
      continue;
    }

    // NAME VALUE or NAME=VALUE.
    std::string name = a;
    std::optional<std::string> value;
    if (const size_t eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
    }
    const OptionRule* rule = nullptr;
    for (const OptionRule& r : Rules)
      if (r.name == name) rule = &r;
    if (!rule) throw EUsage("unknown option " + name);
    if (rule->takesValue && !value) {
      if (i + 1 >= arguments.size()) throw EUsage(name + " wants a value");
      value = arguments[++i];
    }
    if (!rule->takesValue && value) throw EUsage(name + " takes no value");
    if (rule->only != Command::None) commandOptions.emplace_back(name, rule->only);

    if (name == "--port") {
      auto n = Number(*value, 0, HighestPort);
      if (!n) throw EUsage("--port wants a port number from 0 to " + std::to_string(HighestPort) + ", not \"" + *value + "\"");
      o.port = *n;
    } else if (name == "--json") {
      o.json = true;
    } else if (name == "--trace") {
      if (value->empty()) throw EUsage("--trace wants a file name");
      o.traceFile = *value;
    } else if (name == "--out") {
      if (value->empty()) throw EUsage("--out wants a file name");
      o.outFile = *value;
    } else if (name == "--from") {
      if (value->empty()) throw EUsage("--from wants a file name");
      o.fromFile = *value;
    } else if (name == "--line") {
      const size_t eq = value->find('=');
      auto k = eq == std::string::npos ? std::nullopt : Number(std::string_view(*value).substr(0, eq), 1, LineCount);
      if (!k) throw EUsage("--line wants K=TEXT with K from 1 to " + std::to_string(LineCount) + ", not \"" + *value + "\"");
      o.lines.emplace_back(*k, value->substr(eq + 1));
    } else if (name == "--no-verify") {
      o.verify = false;
    }
  }

  if (o.command == Command::None) throw EUsage("no command given");
  for (const auto& [name, only] : commandOptions)
    if (only != o.command) throw EUsage(name + " belongs to the command " + CommandName(only));
  return o;
}

std::string UsageText() {
  return "usage: linewright-cli [--port N] [--json] [--verbose[=LEVEL]] [--trace FILE] COMMAND\n"
         "  identify                            connect and identify the instrument\n"
         "  read  [--out FILE]                  connect, take the lines over, print them;\n"
         "                                      --out saves them as an address file\n"
         "  write [--from FILE] [--line K=TEXT]... [--no-verify]\n"
         "                                      connect, take the lines over, load FILE, store\n"
         "                                      each TEXT as line K (1 to 8), write the lines to\n"
         "                                      the instrument and read them back to compare\n"
         "  ports                               list the links that would be tried and what is\n"
         "                                      on them; opens no device\n"
         "\n"
         "  --port N           try port N first and scan up to it (0 the USB link, n COM n),\n"
         "                     as the window's PORTnn option\n"
         "  --json             print one JSON object on standard output\n"
         "  --verbose[=LEVEL]  print log lines up to LEVEL (0 status, 1 errors, 2 progress,\n"
         "                     3 port details and the bytes on the link) to standard error;\n"
         "                     without LEVEL 2\n"
         "  --trace FILE       write a timestamped hex trace of every byte and report\n"
         "  --help, --version\n"
         "\n"
         "Before every write the lines as read from the instrument are kept in\n"
         "$XDG_DATA_HOME/linewright/backups/ (default ~/.local/share/linewright/backups/).\n"
         "Exit status: 0 done; 1 usage; 3 COM1 and COM2 not available; 4 no instrument found;\n"
         "5 no adress memory; 6 write error.\n";
}
