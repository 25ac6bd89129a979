/*
 * Turns the argument strings into one CliOptions value in two passes. CLI11 first sorts them into
 * options and subcommands and keeps each value as text; ParseArguments then converts and checks
 * those texts. Help and version are settled first, then words the parser could not place, then a
 * missing command, and only then the values. A fault leaves as EUsage, and the ValueRules table
 * supplies the wording for most bad values and also tells ParserArguments which options take one.
 * The help text is written out by hand, apart from the parser's set-up, so a new option needs an
 * entry in both.
 */
#include "Options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "AddressLines.h"
#include "JournalCommand.h"

namespace {

// A whole decimal number from low to high, or nullopt.
std::optional<int> Number(std::string_view text, int low, int high) {
  int value = 0;
  // from_chars skips no blanks and takes no plus sign. It stops at the first character that does
  // not fit, so "7x" fails because end falls short of the text's end. "-1" is read as a number and
  // then fails the range, and a number too big for int comes back as an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

// Appended to the faults for an unknown and for a missing command; a new command has to be added
// here by hand.
constexpr const char* CommandList = "the commands are identify, read, write, journal and ports";

// What each option that takes a value wants, as the fault names it.
struct ValueRule {
  // Compared with the option's name exactly as typed, dashes included.
  std::string_view name;
  std::string wants;
};
// An option listed here may be given as "--name=" with nothing after it and still counts as having
// a value, an empty one. --verbose is left out because its value is optional; its fault is worded
// where the level is read.
const ValueRule ValueRules[] = {
    {"--port", "a port number from 0 to " + std::to_string(HighestPort)},
    {"--trace", "a file name"},
    {"--out", "a file name"},
    {"--from", "a file name"},
    {"--lines-from", "a file name"},
    {"--line", "K=TEXT with K from 1 to " + std::to_string(LineCount)},
    {"--count", "a number of instruments from 1 to " + std::to_string(MostInstruments)},
    {"--ident", "a text"},
    {"--since", "a UTC date or time such as 2026-12-21 or 2026-12-21T04:15"},
};

// The table is searched from the top; a name without a row gets the general wording.
std::string Wants(std::string_view name) {
  for (const ValueRule& r : ValueRules)
    if (r.name == name) return std::string(name) + " wants " + r.wants;
  return std::string(name) + " wants a value";
}

// "--port wants a port number from 0 to 99, not "COM2"".
[[noreturn]] void BadValue(std::string_view name, const std::string& value) {
  // It must leave by throwing: callers dereference their empty optional right after the call.
  throw EUsage(Wants(name) + ", not \"" + value + "\"");
}

// The value an option was given last (the last of several wins); nullopt when
// it was not given.
std::optional<std::string> Last(const CLI::Option* option) {
  // Not given and given empty are kept apart: a bare --verbose yields an empty string and selects
  // the default level, while nullopt leaves the option's default in place.
  if (option->count() == 0) return std::nullopt;
  return option->results().empty() ? std::string() : option->results().back();
}

// An option that was not given would raise the same fault as an empty name, so callers look at
// count() first. As the last value wins, "--out a.txt --out=" is refused too.
std::string FileName(const CLI::Option* option) {
  std::string value = Last(option).value_or("");
  if (value.empty()) throw EUsage(Wants(option->get_name()));
  return value;
}

// A flag given a value (--json=yes): none of ours takes one.
void RequireNoValue(const CLI::Option* flag) {
  // The parser records "true" for each plain use of a flag, so "--json=true" passes just like
  // "--json".
  for (const std::string& r : flag->results())
    if (r != "true") throw EUsage(flag->get_name() + " takes no value, not \"" + r + "\"");
}

// The arguments as the parser takes them: last first. "--trace=" (a
// script's empty variable) goes in as --trace and an empty value, or the
// parser would take the next argument for its value.
std::vector<std::string> ParserArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> reversed;
  for (auto a = arguments.rbegin(); a != arguments.rend(); ++a) {
    // Cut at the first equals sign; without one, the name is the whole argument.
    const std::string_view name = std::string_view(*a).substr(0, a->find('='));
    // True only if the first equals sign is also the last character: "--out=" has a name of 5
    // characters and a size of 6. "--line=1=" has a name of 6 and a size of 9, so it goes through
    // unchanged.
    const bool emptyValue = name.size() + 1 == a->size();
    if (emptyValue && std::any_of(std::begin(ValueRules), std::end(ValueRules),
                                  [&](const ValueRule& r) { return r.name == name; })) {
      // The value is pushed before the name because the parser reads from the back. {"read",
      // "--out="} becomes {"", "--out", "read"}, which it takes as read, --out, empty value.
      reversed.emplace_back();
      reversed.emplace_back(name);
    } else {
      reversed.push_back(*a);
    }
  }
  return reversed;
}

}  // namespace

CliOptions ParseArguments(const std::vector<std::string>& arguments) {
  // The parser keeps every value as the text given; the checks below turn
  // them into the options, so each fault is said in our own words.
  CLI::App app("", "linewright-cli");
  // These settings have to stand before the add_subcommand calls, since a CLI11 subcommand copies
  // them from its parent when it is created.
  app.set_help_flag("-h,--help");
  app.allow_extras();  // said below: unknown options and commands, stray words
  app.fallthrough();   // the global options may also follow the command
  // The minimum of 0 lets a missing command pass the parser, so that it is reported below. The
  // maximum of 1 leaves a second command name among the extras, where it gets its own fault.
  app.require_subcommand(0, 1);
  // Without this policy CLI11 refuses an option that is given twice.
  const auto last = CLI::MultiOptionPolicy::TakeLast;
  CLI::Option* port = app.add_option("--port")->multi_option_policy(last);
  CLI::Option* json = app.add_flag("--json");
  CLI::Option* verbose = app.add_option("--verbose")->expected(0, 1)->multi_option_policy(last);
  CLI::Option* trace = app.add_option("--trace")->multi_option_policy(last);
  CLI::Option* version = app.add_flag("--version");

  // Ties each subcommand to its enum value; the subcommands themselves belong to app and live as
  // long as it does.
  struct CommandRule {
    Command command;
    CLI::App* app;
  };
  // The order of the rows matters: read, write and journal are fetched below as rows 1, 2 and 4.
  const CommandRule commands[] = {
      {Command::Identify, app.add_subcommand("identify")},
      {Command::Read, app.add_subcommand("read")},
      {Command::Write, app.add_subcommand("write")},
      {Command::Ports, app.add_subcommand("ports")},
      {Command::Journal, app.add_subcommand("journal")},
  };
  CLI::App* read = commands[1].app;
  CLI::App* write = commands[2].app;
  CLI::Option* out = read->add_option("--out")->multi_option_policy(last);
  CLI::Option* from = write->add_option("--from")->multi_option_policy(last);
  CLI::Option* anySize = write->add_flag("--any-size");
  CLI::Option* linesFrom = write->add_option("--lines-from")->multi_option_policy(last);
  // Every --line in the order given, one value each.
  CLI::Option* line = write->add_option("--line")->expected(1, 1 << 20)->allow_extra_args(false);
  CLI::Option* noVerify = write->add_flag("--no-verify");
  CLI::Option* each = write->add_flag("--each");
  CLI::Option* count = write->add_option("--count")->multi_option_policy(last);
  CLI::App* journal = commands[4].app;
  CLI::Option* ident = journal->add_option("--ident")->multi_option_policy(last);
  CLI::Option* since = journal->add_option("--since")->multi_option_policy(last);

  CliOptions o;
  try {
    app.parse(ParserArguments(arguments));
  } catch (const CLI::CallForHelp&) {
    o.command = Command::Help;
    return o;
  } catch (const CLI::ArgumentMismatch& e) {
    // An option at the very end that wants a value: "--out: 1 required TEXT missing".
    const std::string text = e.what();
    // The colon makes the name match as a whole; without it "--line" would also match a message
    // about "--lines-from", and the order of the table would decide.
    for (const ValueRule& r : ValueRules)
      if (text.starts_with(std::string(r.name) + ":")) throw EUsage(Wants(r.name));
    throw EUsage(text);
  } catch (const CLI::ParseError& e) {
    // ParseError is the base of both types caught above, so this handler has to stay last.
    throw EUsage(e.what());
  }
  // Returns before the extras and values are judged, so a stray word beside --version raises no
  // fault.
  if (version->count()) {
    o.command = Command::Version;
    return o;
  }

  // Stays null exactly when the command stays None; the check for None further down therefore has
  // to come before given is used.
  const CLI::App* given = nullptr;
  for (const CommandRule& c : commands) {
    if (!c.app->parsed()) continue;
    o.command = c.command;
    given = c.app;
  }

  // What the parser could not place: the first of it is the fault.
  if (const std::vector<std::string> extras = app.remaining(true); !extras.empty()) {
    const std::string& a = extras.front();
    // A lone "-" counts as a word, not as an option.
    if (a.size() > 1 && a.starts_with("-")) {
      const std::string name = a.substr(0, a.find('='));
      for (const CommandRule& c : commands) {
        // The option exists but stood in the wrong place. With "--out a.txt read" the command is
        // read itself, so it "goes after" it; with "write --out a.txt" it "belongs to" read.
        if (!c.app->get_option_no_throw(name)) continue;
        if (c.command == o.command)
          throw EUsage(name + " goes after the command " + c.app->get_name());
        throw EUsage(name + " belongs to the command " + c.app->get_name());
      }
      throw EUsage("unknown option " + name);
    }
    if (o.command == Command::None) throw EUsage("unknown command \"" + a + "\"; " + CommandList);
    for (const CommandRule& c : commands)
      if (c.app->get_name() == a) throw EUsage("one command only: \"" + a + "\" is extra");
    throw EUsage(given->get_name() + " takes no argument \"" + a + "\"");
  }
  if (o.command == Command::None) throw EUsage(std::string("no command given; ") + CommandList);

  if (auto value = Last(port)) {
    auto n = Number(*value, 0, HighestPort);
    if (!n) BadValue("--port", *value);
    o.port = *n;
  }
  RequireNoValue(json);
  o.json = json->count() > 0;
  // Three outcomes: not given keeps -1, which prints nothing; given without a value means
  // DefaultVerboseLevel; otherwise the text must be a number from 0 to 3.
  if (auto value = Last(verbose)) {
    if (value->empty()) {
      o.verbose = DefaultVerboseLevel;
    } else if (auto level = Number(*value, 0, 3)) {
      o.verbose = *level;
    } else {
      throw EUsage("--verbose wants a level from 0 to 3, not \"" + *value + "\"");
    }
  }
  if (trace->count()) o.traceFile = FileName(trace);
  if (out->count()) o.outFile = FileName(out);
  if (from->count()) o.fromFile = FileName(from);
  RequireNoValue(anySize);
  o.anySize = anySize->count() > 0;
  // Has to follow the reading of --from. FileName never returns an empty name, so an empty
  // fromFile means that --from was not given.
  if (o.anySize && o.fromFile.empty()) throw EUsage("--any-size goes with --from FILE");
  if (linesFrom->count()) o.linesFile = FileName(linesFrom);
  for (const std::string& value : line->results()) {
    const size_t eq = value.find('=');
    auto k = eq == std::string::npos ? std::nullopt : Number(std::string_view(value).substr(0, eq), 1, LineCount);
    if (!k) BadValue("--line", value);
    o.lines.emplace_back(*k, value.substr(eq + 1));
  }
  RequireNoValue(noVerify);
  // The option is negative and the field positive, so verifying stays on unless the flag was
  // given.
  o.verify = noVerify->count() == 0;
  RequireNoValue(each);
  o.each = each->count() > 0;
  if (auto value = Last(count)) {
    // 0 is outside the range, so a count of 0 in the result can only mean that no limit was given.
    // o.each must already be set here.
    auto n = Number(*value, 1, MostInstruments);
    if (!n) BadValue("--count", *value);
    if (!o.each) throw EUsage("--count goes with --each");
    o.count = *n;
  }
  if (auto value = Last(ident)) o.ident = *value;
  if (auto value = Last(since)) {
    // The converted form is stored, not the text as typed, so the journal's filter gets a moment
    // in the journal's own notation.
    auto moment = JournalMoment(*value);
    if (!moment) BadValue("--since", *value);
    o.since = *moment;
  }
  return o;
}

// Limits and defaults such as "1 to 8" or "without LEVEL 2" are typed into the text, so a change
// to LineCount or DefaultVerboseLevel does not reach it and must be repeated here.
std::string UsageText() {
  // By the technician's task, each with one example. The manual page is made
  // from this text (help2man): each "Task:" line becomes a section of it, an
  // example after a blank line a paragraph of its own.
  return "usage: linewright-cli [--port N] [--json] [--verbose[=LEVEL]] [--trace FILE] COMMAND\n"
         "Reads and writes the dealer's address lines (eight, three on some models) of\n"
         "portable gas analysers on a COM port, a USB serial adapter or USB HID.\n"
         "\n"
         "Identify:\n"
         "  identify                   connect and say which instrument is there\n"
         "\n"
         "      linewright-cli identify\n"
         "\n"
         "Read:\n"
         "  read [--out FILE]          connect, take the lines over and print them;\n"
         "                             --out saves them as an address file\n"
         "\n"
         "      linewright-cli read --out dealer.txt\n"
         "\n"
         "Write:\n"
         "  write [--from FILE [--any-size]] [--lines-from FILE] [--line K=TEXT]... [--no-verify]\n"
         "                             connect, take the lines over, load the address\n"
         "                             file (192 bytes; --any-size: any size, as Load\n"
         "                             from FILE), store each line of the UTF-8 text\n"
         "                             file of --lines-from and each TEXT as line K\n"
         "                             (1 to 8), write the lines to the instrument and\n"
         "                             read them back to compare\n"
         "\n"
         "      linewright-cli write --line \"1=Service Nord\" --line \"2=Tel. 0421 123\"\n"
         "\n"
         "Batch:\n"
         "  write --each [--count N] (--from FILE | --lines-from FILE | --line K=TEXT...)\n"
         "                             the same write into one instrument after another;\n"
         "                             for each it waits, writes and verifies, prints a\n"
         "                             line and rings the bell, then waits until it is\n"
         "                             unplugged. A failed one is counted and the batch\n"
         "                             goes on. --count N ends it after N instruments,\n"
         "                             Ctrl+C after the write under way\n"
         "\n"
         "      linewright-cli write --each --from dealer.txt\n"
         "\n"
         "Journal:\n"
         "  journal [--ident TEXT] [--since DATE]\n"
         "                             list every write (time, identification, result,\n"
         "                             line 1), newest last; --ident: those whose\n"
         "                             identification holds TEXT; --since: from a UTC\n"
         "                             date or time on (2026-12-21, 2026-12-21T04:15)\n"
         "\n"
         "      linewright-cli journal --ident \"V4.10\" --since 2026-12-01\n"
         "\n"
         "Ports:\n"
         "  ports                      list the links that would be tried and what is on\n"
         "                             them; opens no device\n"
         "\n"
         "      linewright-cli ports\n"
         "\n"
         "Options:\n"
         "  --port N           try port N first and scan up to it (0 the USB link, n COM n),\n"
         "                     as the window's PORTnn option\n"
         "  --json             JSON on standard output: one object; in a batch one per\n"
         "                     instrument; the journal's own lines\n"
         "  --verbose[=LEVEL]  print log lines up to LEVEL (0 status, 1 errors, 2 progress,\n"
         "                     3 port details and the bytes on the link) to standard error;\n"
         "                     without LEVEL 2\n"
         "  --trace FILE       write a timestamped hex trace of every byte and report\n"
         "  --help, --version\n"
         "\n"
         "Files:\n"
         "  Before every write the lines as read from the instrument are kept in\n"
         "  $XDG_DATA_HOME/linewright/backups/ (default ~/.local/share/linewright/backups/);\n"
         "  every write, from the window and from this tool, adds a line to the journal\n"
         "  $XDG_DATA_HOME/linewright/journal.jsonl.\n"
         "\n"
         "Exit status:\n"
         "  0 done; 1 usage; 3 COM1 and COM2 not available; 4 no instrument found;\n"
         "  5 no adress memory; 6 write error (in a batch: one instrument or more failed).\n";
}
