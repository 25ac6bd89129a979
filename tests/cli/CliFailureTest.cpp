// Every exit status of linewright-cli with its message, on standard error
// and as the JSON object; what a failure leaves on the instrument.
#include <gtest/gtest.h>

#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "CliFixture.h"
#include "Json.h"

using namespace std::chrono_literals;

namespace {

// A row is run against a fixture of its own, after arrange has put its instrument in place. Only
// the start of the JSON text has to match message, so a row may give a shortened text: "no command
// given" also fits an answer that goes on with the list of commands.
struct FailureCase {
  const char* name;
  std::function<void(CliFixture&)> arrange;  // puts the instrument (or none) in place
  std::vector<std::string> arguments;
  int status;
  const char* message;  // on standard error, and the JSON's text
};
// GoogleTest finds this overload by the argument's type and uses it when it prints a parameter;
// without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Sets the identification only. CliFixture::Start fills in the type, the firmware answers and the
// HID read limit afterwards, so the result must go through Start before an instrument is built
// from it.
sim::Options Identifying(const std::string& id) {
  sim::Options o;
  o.identification = id;
  return o;
}

// The rows go by status: 3 for no port, 4 for no instrument, 5 for no address memory, 6 for a
// failed write and 1 for a request that cannot be carried out. A write can also end with 5,
// because it needs the instrument's lines first: bad_read_checksum spoils that reading, so the run
// never gets as far as a write error. Rows with an empty arrange leave COM1 and COM2 on paths that
// do not exist; that the usage rows still expect 1 and not 3 means the command line is judged
// before a port is tried.
const FailureCase FailureCases[] = {
    {"no_port_opens", [](CliFixture&) {}, {"read"}, 3, "COM1 and COM2 not available"},
    {"nobody_answers",
     [](CliFixture& c) { c.Start(6, sim::LinkKind::Com).SetFaults({.silentFrom = sim::Step::Identification}); },
     {"identify"}, 4, "no instrument found"},
    {"unknown_model",
     [](CliFixture& c) { c.Start(6, sim::LinkKind::Com, Identifying("Gasmaster 2000 V1.00\r\n")); },
     {"read"}, 4, "no instrument found"},
    {"no_address_block",
     [](CliFixture& c) { c.Start(6, sim::LinkKind::Com).SetFaults({.silentFrom = sim::Step::AddressBlock}); },
     {"read"}, 5, "no adress memory"},
    {"bad_read_checksum",
     [](CliFixture& c) { c.Start(4, sim::LinkKind::Com).SetFaults({.wrongAt = sim::Step::ReadChecksum}); },
     {"write", "--line", "1=x"}, 5, "no adress memory"},
    {"write_refused",
     [](CliFixture& c) { c.Start(6, sim::LinkKind::Com).SetFaults({.wrongAt = sim::Step::LetterAck}); },
     {"write", "--line", "1=x"}, 6, "write error: the instrument did not take the address lines"},
    // A save answered with anything but the acknowledgement stored nothing.
    {"save_refused",
     [](CliFixture& c) { c.Start(10, sim::LinkKind::Hid).SetFaults({.saveAnswer = "NAK"}); },
     {"write", "--line", "1=x"}, 6, "write error: WRITE was not acknowledged: the answer \"NAK\" (Res Save 5)"},
    {"type9_save_refused",
     [](CliFixture& c) { c.Start(9, sim::LinkKind::Com).SetFaults({.saveAnswer = "NAK"}); },
     {"write", "--line", "1=x"}, 6, "write error: WRITE was not acknowledged: the answer \"NAK\""},
    // Silent after the identification (itself a named reply on HID): the
    // memory image brings nothing, so there are no lines of this instrument.
    {"hid_read_brings_nothing",
     [](CliFixture& c) { c.Start(10, sim::LinkKind::Hid).SetFaults({.silentAfter = sim::Step::NamedReply}); },
     {"write", "--line", "1=x", "--no-verify"}, 5, "no adress memory"},
    {"three_line_model",
     [](CliFixture& c) { c.Start(4, sim::LinkKind::Com); },
     {"write", "--line", "5=x"}, 1, "line 5: this instrument keeps 3 lines; nothing was written"},
    {"unreadable_file",
     [](CliFixture& c) { c.Start(6, sim::LinkKind::Com); },
     {"write", "--from", "/nonexistent/adress.txt"}, 1, "cannot load the address file /nonexistent/adress.txt"},
    {"no_command", [](CliFixture&) {}, {"--json"}, 1, "no command given"},
    {"unknown_command", [](CliFixture&) {}, {"program"}, 1, "unknown command \"program\""},
    {"line_out_of_range", [](CliFixture&) {}, {"write", "--line", "9=x"}, 1, "--line wants K=TEXT with K from 1 to 8"},
    {"option_of_another_command", [](CliFixture&) {}, {"write", "--out", "f"}, 1, "--out belongs to the command read"},
    {"bad_port", [](CliFixture&) {}, {"--port", "COM2", "identify"}, 1, "--port wants a port number from 0 to 99"},
    {"bad_level", [](CliFixture&) {}, {"--verbose=4", "read"}, 1, "--verbose wants a level from 0 to 3"},
};

class ExitStatus : public ::testing::TestWithParam<FailureCase> {};

// Status 6 has its own JSON form, a result object, while the other rows give an error object. For
// those, the last character of the quoted message, its closing quote, is cut off before comparing,
// which is what lets a row's message stop early.
TEST_P(ExitStatus, SaysWhyOnStandardErrorAndInJson) {
  CliFixture cli;
  GetParam().arrange(cli);
  std::vector<std::string> arguments = GetParam().arguments;
  // The option goes to the front, where it stands before the command and also fits an empty list.
  // The row no_command brings its own --json, so it is not given twice.
  if (std::find(arguments.begin(), arguments.end(), "--json") == arguments.end()) arguments.insert(arguments.begin(), "--json");
  const CliRun run = cli.Cli(arguments);
  EXPECT_EQ(run.status, GetParam().status) << run.err;
  EXPECT_TRUE(Contains(run.err, std::string("linewright-cli: ") + GetParam().message)) << run.err;
  // One JSON object: the failure's text, or the write's result.
  if (GetParam().status == 6)
    EXPECT_EQ(run.out.rfind("{\"result\":\"write error\"", 0), 0u) << run.out;
  else
    EXPECT_EQ(run.out.rfind("{\"error\":" + JsonString(GetParam().message).substr(0, JsonString(GetParam().message).size() - 1), 0), 0u) << run.out;
  // Exactly one line end in the whole output: a second object, or one spread over several lines,
  // fails here even when the start matched.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
}

// The row's name becomes the end of the test's name, so names must be unique within the table and
// keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cli, ExitStatus, ::testing::ValuesIn(FailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A command line the tool cannot follow: the fault in one line (the option,
// the value, what is allowed), then where the whole usage is, and never the
// whole usage itself; nothing on standard output, exit status 1.
struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
  // The whole text of the fault, without the program's name before it. Unlike FailureCase::message
  // it is compared in full, so a change of wording in the tool needs the same change here.
  const char* fault;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

const UsageCase UsageCases[] = {
    {"line_number_out_of_range", {"write", "--line", "9=x"}, "--line wants K=TEXT with K from 1 to 8, not \"9=x\""},
    {"line_without_number", {"write", "--line=Service"}, "--line wants K=TEXT with K from 1 to 8, not \"Service\""},
    {"line_without_value", {"write", "--line"}, "--line wants K=TEXT with K from 1 to 8"},
    {"port_not_a_number", {"--port", "abc", "identify"}, "--port wants a port number from 0 to 99, not \"abc\""},
    {"port_too_high", {"identify", "--port=100"}, "--port wants a port number from 0 to 99, not \"100\""},
    {"unknown_command", {"program"}, "unknown command \"program\"; the commands are identify, read, write, journal and ports"},
    {"no_command", {}, "no command given; the commands are identify, read, write, journal and ports"},
    {"two_commands", {"identify", "read"}, "one command only: \"read\" is extra"},
    {"stray_word", {"read", "lines.txt"}, "read takes no argument \"lines.txt\""},
    {"unknown_option", {"read", "--colour"}, "unknown option --colour"},
    {"option_of_another_command", {"identify", "--from", "f"}, "--from belongs to the command write"},
    {"command_option_before_its_command", {"--out", "f", "read"}, "--out goes after the command read"},
    {"file_name_missing", {"read", "--out"}, "--out wants a file name"},
    {"file_name_empty", {"identify", "--trace", ""}, "--trace wants a file name"},
    {"file_name_empty_after_equals", {"--trace=", "identify"}, "--trace wants a file name"},
    {"flag_with_a_value", {"--json=yes", "identify"}, "--json takes no value, not \"yes\""},
    {"level_out_of_range", {"read", "--verbose=4"}, "--verbose wants a level from 0 to 3, not \"4\""},
    {"count_without_each", {"write", "--count", "3", "--line", "1=x"}, "--count goes with --each"},
    {"count_of_none", {"write", "--each", "--count", "0"}, "--count wants a number of instruments from 1 to 100000, not \"0\""},
    {"since_no_date", {"journal", "--since", "monday"},
     "--since wants a UTC date or time such as 2026-12-21 or 2026-12-21T04:15, not \"monday\""},
    {"each_on_read", {"read", "--each"}, "--each belongs to the command write"},
};

class UsageError : public ::testing::TestWithParam<UsageCase> {};

// Standard error is compared for equality, so exactly two lines are allowed: the fault and the
// pointer to --help. A warning or a log line printed beside them would fail the row.
TEST_P(UsageError, SaysTheFaultInOneLineAndPointsToHelp) {
  CliFixture cli;
  const CliRun run = cli.Cli(GetParam().arguments);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, std::string("linewright-cli: ") + GetParam().fault +
                         "\nlinewright-cli: try \"linewright-cli --help\" for the commands and options\n");
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cli, UsageError, ::testing::ValuesIn(UsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliUsage, HelpPrintsTheWholeUsage) {
  CliFixture cli;
  // Help wins wherever it stands: after a command, and even after "--port abc", which without
  // --help is a usage error with status 1.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"-h"}, {"write", "--help"}, {"--port", "abc", "--help"}}) {
    const CliRun run = cli.Cli(arguments);
    EXPECT_EQ(run.status, 0) << arguments.back();
    EXPECT_EQ(run.out.rfind("usage: linewright-cli [--port N] [--json] [--verbose[=LEVEL]] [--trace FILE] COMMAND\n", 0), 0u)
        << run.out;
    EXPECT_TRUE(Contains(run.out, "Exit status:\n  0 done; 1 usage;")) << run.out;
    // By task, one example each.
    for (const char* task : {"Identify:\n  identify ", "Read:\n  read ", "Write:\n  write ", "Batch:\n  write --each ",
                             "Journal:\n  journal ", "Ports:\n  ports "}) {
      const size_t at = run.out.find(task);
      // The search positions below are counted from this one, so the test has to stop here when
      // the heading is absent.
      ASSERT_NE(at, std::string::npos) << task;
      const size_t example = run.out.find("\n\n      linewright-cli ", at);
      // The example must come before the next heading, which is the next colon at a line's end.
      // That search starts behind the task's own text, since the task's heading ends in the same
      // two characters. A missing example gives npos, which is never less than the other position,
      // so it fails as well.
      EXPECT_LT(example, run.out.find(":\n", at + std::strlen(task))) << task;
    }
    EXPECT_EQ(run.err, "");
  }
}

TEST(CliFailure, RefusedWritesLeaveTheInstrumentAlone) {
  CliFixture cli;
  sim::Instrument& inst = cli.Start(4, sim::LinkKind::Com);
  inst.ClearTrace();
  EXPECT_EQ(cli.Cli({"write", "--line", "5=x"}).status, 1);
  EXPECT_EQ(cli.Cli({"write", "--from", cli.Path("missing.txt")}).status, 1);
  EXPECT_EQ(inst.StoredWrites(), 0u);
  EXPECT_TRUE(cli.Backups().empty());
}

TEST(CliFailure, AnAddressFileThatIsANamedPipeEndsAtOnce) {
  CliFixture cli;
  const std::string pipe = cli.Path("adress.txt");
  // Opening a named pipe for reading normally blocks until somebody opens it for writing, and
  // nobody does here. A tool that simply opened it would hang until RunProgram kills it after 60 s
  // and reports -1; the 10 s bound lies well below that. No instrument is started either, so
  // status 1 instead of 3 shows that the file is checked before the ports.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  const CliRun run = cli.Cli({"write", "--from", pipe});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // no wait for a writer
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(Contains(run.err, "linewright-cli: cannot load the address file " + pipe +
                                    ": Dateizugriff verweigert: this is a named pipe, not a regular file"))
      << run.err;
}

TEST(CliFailure, ReadOutTakesRegularFilesOnlyAndEndsAtOnce) {
  CliFixture cli;
  cli.Start(6, sim::LinkKind::Com);
  const std::string pipe = cli.Path("pipe.txt");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Three kinds that fail differently when opened for writing: the pipe waits for a reader,
  // /dev/null takes the bytes and keeps none, a folder cannot be opened at all. The empty name
  // makes a path ending in a slash, and the message is expected to repeat it that way.
  const std::pair<std::string, std::string> targets[] = {
      {pipe, "a named pipe"}, {"/dev/null", "a device"}, {cli.Path(""), "a folder"}};
  for (const auto& [target, kind] : targets) {
    const auto start = std::chrono::steady_clock::now();
    const CliRun run = cli.Cli({"read", "--out", target});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << target;  // no wait for a reader
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, "linewright-cli: cannot save the address file " + target +
                                      ": Dateizugriff verweigert: this is " + kind + ", not a regular file"))
        << run.err;
    // Refused before the instrument is asked anything.
    EXPECT_FALSE(Contains(run.err, "type 6")) << run.err;
  }
}

TEST(CliFailure, ABusyPortNamesTheOtherProgram) {
  CliFixture cli;
  cli.Start(6, sim::LinkKind::Com);
  // Another program holds the port.
  const int holder = open(cli.Link().Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  // A flock belongs to the open file description, not to the user or the process family. The tool
  // opens the port anew and so meets this lock although the test started it. The holder stays open
  // until the run has ended, since closing it gives the lock back.
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  const CliRun run = cli.Cli({"identify"});
  close(holder);
  EXPECT_EQ(run.status, 3);
  EXPECT_TRUE(Contains(run.err, "linewright-cli: COM2 (" + cli.Link().Path() + ") is in use by another program")) << run.err;
  // Start repoints COM2 only, so COM1 still leads to the fixture's com/none1 and gets a reason of
  // its own.
  EXPECT_TRUE(Contains(run.err, "linewright-cli: COM1 (" + cli.Path("com/none1") + ") does not exist")) << run.err;
  EXPECT_TRUE(Contains(run.err, "COM1 and COM2 not available")) << run.err;
}

// An adapter of the kernel's driver that does not open: which one and why,
// beside the COM ports' reasons, each a line of its own on standard error and
// all of them in the JSON's "reasons"; with --port 0 no COM port is tried,
// and none is named.
struct AdapterRefusalCase {
  const char* name;
  bool held;          // another program holds the adapter; else this user has no access to it
  bool portZeroOnly;  // --port 0
  const char* why;
};
void PrintTo(const AdapterRefusalCase& c, std::ostream* os) { *os << c.name; }

class AdapterRefusal : public ::testing::TestWithParam<AdapterRefusalCase> {};

TEST_P(AdapterRefusal, IsToldBesideTheComPorts) {
  const AdapterRefusalCase& c = GetParam();
  // Taking away the mode bits does not stop root, so the rows without access run the tool as
  // another user. The held rows need no such change and run under any account.
  if (!c.held && !RunningAsRoot()) GTEST_SKIP() << "only root can take a device from the unprivileged user";
  CliFixture cli;
  cli.Start(6, sim::LinkKind::Com);
  // Start must come first, because the adapter tree is built on the link it made. The move also
  // points COM2 at com/none2, which is why both COM ports are expected to be missing below.
  cli.PutBehindKernelAdapter();
  const std::string adapter = "USB serial adapter " + cli.Path("root/dev/ttyUSB0") + " (\"GAC-USB\", driver ftdi_sio) ";
  std::vector<std::string> arguments{"--json", "identify"};
  if (c.portZeroOnly) arguments.insert(arguments.begin(), {"--port", "0"});
  CliRun run;
  if (c.held) {
    // The lock is put on the instrument's pseudo-terminal itself. The tree's ttyUSB0 is that same
    // terminal, so the tool runs into the lock by the other path.
    const int holder = open(cli.Link().Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    run = cli.Cli(arguments);
    close(holder);
  } else {
    const std::string device = cli.Link().DevicePath();
    ASSERT_EQ(chmod(device.c_str(), 0), 0);
    run = cli.CliUnprivileged(arguments);
    // Access is given back before the checks, so a failed expectation does not leave the device
    // closed.
    chmod(device.c_str(), 0620);
  }
  EXPECT_EQ(run.status, 3) << run.err;
  // The order counts: the adapter, then COM1, then COM2, as the JSON is compared as a whole at the
  // end. With --port 0 the list holds the adapter alone.
  std::vector<std::string> reasons{adapter + c.why};
  if (!c.portZeroOnly)
    for (const char* com : {"1", "2"})
      reasons.push_back("COM" + std::string(com) + " (" + cli.Path("com/none" + std::string(com)) +
                        ") does not exist: No such file or directory");
  for (const std::string& reason : reasons)
    EXPECT_TRUE(Contains(run.err, "linewright-cli: " + reason + "\n")) << reason << "\nin:\n" << run.err;
  if (c.portZeroOnly) {
    // The parenthesis is part of the search because the closing message names COM1 in every row;
    // only a port's own reason has its path in parentheses behind the name.
    EXPECT_FALSE(Contains(run.err, "COM1 (")) << run.err;
  }
  EXPECT_TRUE(Contains(run.err, "linewright-cli: COM1 and COM2 not available\n")) << run.err;
  EXPECT_EQ(run.out, JsonObject().Add("error", "COM1 and COM2 not available").Add("reasons", reasons).Text() + "\n");
}

// The ends of the texts are the system's own: "Resource temporarily unavailable" belongs to
// EAGAIN, which a lock attempt that does not wait gets on a taken lock, and "Permission denied" to
// EACCES.
INSTANTIATE_TEST_SUITE_P(
    Cli, AdapterRefusal,
    ::testing::Values(
        AdapterRefusalCase{"held", true, false,
                           "is in use by another program; close that program first: Resource temporarily unavailable"},
        AdapterRefusalCase{"held_port_zero", true, true,
                           "is in use by another program; close that program first: Resource temporarily unavailable"},
        AdapterRefusalCase{"no_access_port_zero", false, true,
                           "refused access; add the user to the dialout group (sudo usermod -aG dialout $USER) and "
                           "log in again: Permission denied"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliFailure, ARefusedPortPointsToTheDialoutGroup) {
  CliFixture cli;
  cli.Start(6, sim::LinkKind::Com);
  const std::string device = cli.Link().DevicePath();
  ASSERT_EQ(chmod(device.c_str(), 0), 0);
  const CliRun run = cli.CliUnprivileged({"identify"});
  chmod(device.c_str(), 0620);
  EXPECT_EQ(run.status, 3);
  EXPECT_TRUE(Contains(run.err, "COM2 (" + cli.Link().Path() + ") refused access; add the user to the dialout group"))
      << run.err;
}

TEST(CliFailure, AReadBackThatDiffersNamesTheLine) {
  CliFixture cli;
  sim::Options slow;
  // These 800 ms are the gap between storing and reading back in which the other thread must
  // change the line. It looks every millisecond, so it has ample time; with a much shorter busy
  // time the tool could read "Written" before it is spoilt.
  slow.busyTime = 800ms;  // the instrument stores; the tool waits for it to be ready
  sim::Instrument& inst = cli.Start(6, sim::LinkKind::Com, slow);
  // The instrument loses line 3 as soon as it has stored the write.
  std::atomic<bool> done{false};
  std::thread spoiler([&] {
    while (!done && inst.StoredWrites() == 0) std::this_thread::sleep_for(1ms);
    if (!done) inst.SetLine(2, "Spoilt");
  });
  const CliRun run = cli.Cli({"--json", "write", "--line", "3=Written"});
  done = true;
  spoiler.join();
  EXPECT_EQ(run.status, 6) << run.err;
  EXPECT_TRUE(Contains(run.err, "write error: line 3 differs: written \"Written\", read back \"Spoilt\"")) << run.err;
  EXPECT_EQ(run.out.rfind("{\"result\":\"write error\"", 0), 0u) << run.out;
  EXPECT_TRUE(Contains(run.out, "line 3 differs")) << run.out;

  // --no-verify trusts the instrument's answers.
  inst.SetLine(2, "Old");
  EXPECT_EQ(cli.Cli({"write", "--line", "3=Again", "--no-verify"}).status, 0);
}

// Levels add up: 0 shows the status line but nothing of level 1, and 3 brings the port attempts
// and the trace as well. COM 1 appears there although the instrument is on COM2, because the
// search tries it too.
TEST(CliFailure, TheVerboseLogShowsEveryLevelAsked) {
  CliFixture cli;
  cli.Start(6, sim::LinkKind::Com);
  const CliRun quiet = cli.Cli({"identify"});
  EXPECT_FALSE(Contains(quiet.err, "[0]")) << quiet.err;
  const CliRun status = cli.Cli({"--verbose=0", "identify"});
  EXPECT_TRUE(Contains(status.err, "[0] Port: 2; IDString: Kalmitron")) << status.err;
  EXPECT_FALSE(Contains(status.err, "[1]")) << status.err;
  const CliRun all = cli.Cli({"--verbose=3", "identify"});
  EXPECT_TRUE(Contains(all.err, "[3] opening COM 1")) << all.err;
  EXPECT_TRUE(Contains(all.err, "trace +")) << all.err;
}

}  // namespace
