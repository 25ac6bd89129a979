// The workshop's tools: linewright-cli write --each over simulated
// instruments plugged in one after another, each plugged in after the one
// before is gone; the journal that every write leaves, and the journal
// command that lists it; a write of the tool that ends with its last exchange.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "AddressLines.h"
#include "CliFixture.h"
#include "Commands.h"
#include "InstrumentWorker.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "Windows1252.h"

using namespace std::chrono_literals;

namespace {

// One simulated instrument on its link, unplugged when dropped.
struct Plugged {
  std::unique_ptr<sim::Instrument> instrument;
  std::unique_ptr<sim::Link> link;
};

struct BatchCase {
  const char* name;
  sim::LinkKind kind;
  int firstType, secondType;
  bool json;
  int status;              // the batch's exit status
  const char* firstResult; // the first instrument's result word
};
void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

const BatchCase BatchCases[] = {
    {"com_two_written", sim::LinkKind::Com, 6, 6, false, 0, "ok"},
    {"hid_two_written_json", sim::LinkKind::Hid, 10, 10, true, 0, "ok"},
    // The first one never says it is ready after the store: it is
    // counted as failed, and the next one is written all the same.
    {"com_first_fails", sim::LinkKind::Com, 6, 6, false, 6, "write error"},
};

class BatchTest : public ::testing::Test {
 protected:
  Plugged Plug(int type, sim::LinkKind kind, const std::string& name) {
    sim::Options options;
    options.type = type;
    IniFile firmware;
    firmware.Load(cli.Path("linewright.conf"));
    options.firmware = firmware;
    Plugged p;
    p.instrument = std::make_unique<sim::Instrument>(options);
    p.instrument->SetLine(0, "Before");
    const char* folder = kind == sim::LinkKind::Com ? "com" : "hid";
    p.link = sim::Serve(*p.instrument, kind, cli.Path(folder), name);
    const std::string setting = p.link->Environment(2);
    cli.SetEnv(setting.substr(0, setting.find('=')), setting.substr(setting.find('=') + 1));
    return p;
  }

  std::vector<nlohmann::json> Journal() {
    std::vector<nlohmann::json> entries;
    std::ifstream in(cli.Path("data/linewright/journal.jsonl"));
    for (std::string line; std::getline(in, line);) entries.push_back(nlohmann::json::parse(line));
    return entries;
  }
  // Waits (boundedly) until the journal holds n entries.
  bool JournalReaches(size_t n) {
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(50ms))
      if (Journal().size() >= n) return true;
    return false;
  }

  CliFixture cli;
};

class Batch : public BatchTest, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(Batch, WritesOneInstrumentAfterAnotherAndWaitsUntilEachIsGone) {
  const BatchCase& c = GetParam();
  Plugged first = Plug(c.firstType, c.kind, c.kind == sim::LinkKind::Hid ? "KVA" : "ttyGAC");
  std::vector<std::string> arguments{"write", "--each", "--count", "2", "--line", "1=Werkstatt M\u00FCller"};
  if (c.status != 0) {
    sim::Faults faults;
    faults.wrongAt = sim::Step::Ready;
    first.instrument->SetFaults(faults);
  }
  if (c.json) arguments.insert(arguments.begin(), "--json");
  auto batch = std::async(std::launch::async, [&] { return cli.Cli(arguments); });

  ASSERT_TRUE(JournalReaches(1));
  // Still plugged in: it is not written a second time.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(Journal().size(), 1u);
  const std::string firstLine = first.instrument->Line(0);
  first.link.reset();
  std::this_thread::sleep_for(1s);
  // The next one, on the same link (HID: under another device path).
  Plugged second = Plug(c.secondType, c.kind, c.kind == sim::LinkKind::Hid ? "KVA-2" : "ttyGAC");
  const CliRun run = batch.get();

  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  EXPECT_EQ(second.instrument->Line(0), ToStoredForm("Werkstatt M\xFC" "ller", static_cast<uint8_t>(c.secondType)));
  if (c.status == 0) EXPECT_EQ(firstLine, ToStoredForm("Werkstatt M\xFC" "ller", static_cast<uint8_t>(c.firstType)));
  // One line, or one object, for each instrument, then the summary.
  std::vector<std::string> lines;
  std::istringstream out(run.out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  const std::string ids[] = {ShownId(c.firstType), ShownId(c.secondType)};
  const std::string results[] = {c.firstResult, "ok"};
  if (c.json) {
    ASSERT_EQ(lines.size(), 2u) << run.out;
    for (int n = 0; n < 2; ++n) {
      const auto j = nlohmann::json::parse(lines[n]);
      EXPECT_EQ(j["instrument"], n + 1);
      EXPECT_EQ(j["port"], 0);
      EXPECT_EQ(j["type"], 10);
      EXPECT_EQ(j["id"], ids[n]);
      EXPECT_EQ(j["result"], results[n]);
      EXPECT_TRUE(j["seconds"].is_number());
    }
    EXPECT_NE(run.err.find("2 instruments: 2 written, 0 failed"), std::string::npos) << run.err;
  } else {
    ASSERT_EQ(lines.size(), 3u) << run.out;
    for (int n = 0; n < 2; ++n)
      EXPECT_TRUE(std::regex_match(lines[n], std::regex(std::to_string(n + 1) + "  " + ids[n] + "  " + results[n] +
                                                        "  [0-9]+\\.[0-9] s")))
          << lines[n];
    EXPECT_EQ(lines[2], c.status == 0 ? "2 instruments: 2 written, 0 failed" : "2 instruments: 1 written, 1 failed");
  }

  // Each write journalled, the failed one with its cause.
  const std::vector<nlohmann::json> journal = Journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0]["result"], c.firstResult);
  if (c.status != 0) EXPECT_TRUE(journal[0].contains("error") && journal[0]["error"].is_string()) << journal[0].dump();
  const nlohmann::json& last = journal.back();
  EXPECT_EQ(last["program"], "linewright-cli");
  EXPECT_EQ(last["identification"], ShownId(c.secondType));
  EXPECT_EQ(last["type"], c.secondType);
  EXPECT_EQ(last["before"][0], "Before");
  EXPECT_EQ(last["after"][0], "Werkstatt M\u00FCller");
  EXPECT_EQ(last["result"], "ok");
  EXPECT_TRUE(last["backup"].is_string());
}

INSTANTIATE_TEST_SUITE_P(Cases, Batch, ::testing::ValuesIn(BatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchTest, CtrlCEndsTheWaitAtOnce) {
  // While it waits for the first instrument, and while it waits for the
  // written one to go: the batch ends with its summary, nothing failed.
  for (const bool afterOne : {false, true}) {
    Plugged p;
    if (afterOne) p = Plug(6, sim::LinkKind::Com, "ttyGAC");
    std::promise<int> pid;
    auto batch = std::async(std::launch::async, [&] {
      return cli.Cli({"write", "--each", "--line", "1=One"}, [&](int id) { pid.set_value(id); });
    });
    const int id = pid.get_future().get();
    if (afterOne) ASSERT_TRUE(JournalReaches(1));
    else std::this_thread::sleep_for(1s);
    kill(id, SIGINT);
    const CliRun run = batch.get();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(afterOne ? "1 instrument: 1 written, 0 failed" : "0 instruments: 0 written, 0 failed"),
              std::string::npos)
        << run.out;
  }
}

TEST_F(BatchTest, JournalListsTheWritesNewestLast) {
  sim::Options slow;
  slow.busyTime = 800ms;  // the instrument stores; the tool waits for it to be ready
  sim::Instrument& inst = cli.Start(6, sim::LinkKind::Com, slow);
  ASSERT_EQ(cli.Cli({"write", "--line", "1=First"}).status, 0);
  ASSERT_EQ(cli.Cli({"write", "--line", "1=Second"}).status, 0);
  // The third write: the instrument loses line 3 as soon as it has stored it.
  const size_t stored = inst.StoredWrites();
  std::atomic<bool> done{false};
  std::thread spoiler([&] {
    while (!done && inst.StoredWrites() == stored) std::this_thread::sleep_for(1ms);
    if (!done) inst.SetLine(2, "Spoilt");
  });
  const CliRun spoilt = cli.Cli({"write", "--line", "3=Third"});
  done = true;
  spoiler.join();
  ASSERT_EQ(spoilt.status, 6) << spoilt.err;

  const CliRun table = cli.Cli({"journal"});
  ASSERT_EQ(table.status, 0) << table.err;
  std::vector<std::string> rows;
  std::istringstream in(table.out);
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 4u) << table.out;
  EXPECT_TRUE(std::regex_match(rows[0], std::regex("time +identification +result +line 1"))) << rows[0];
  const std::string id = ShownId(6);
  const std::string time = "20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9:.]{12}Z  ";
  EXPECT_TRUE(std::regex_match(rows[1], std::regex(time + id + " +ok +First"))) << rows[1];
  EXPECT_TRUE(std::regex_match(rows[2], std::regex(time + id + " +ok +Second"))) << rows[2];
  EXPECT_TRUE(std::regex_match(rows[3], std::regex(time + id + " +verify error \\(line 3\\)  Second"))) << rows[3];

  // As JSON lines, filtered by identification (letter case aside) and time.
  const CliRun json = cli.Cli({"--json", "journal", "--ident", "KALMITRON", "--since", "2000-01-01"});
  ASSERT_EQ(json.status, 0);
  std::istringstream lines(json.out);
  std::vector<nlohmann::json> entries;
  for (std::string line; std::getline(lines, line);) entries.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1]["after"][0], "Second");
  EXPECT_EQ(entries[1]["before"][0], "First");
  EXPECT_EQ(entries[2]["after"][2], "Third");
  EXPECT_EQ(entries[2]["result"], "verify error");
  EXPECT_EQ(entries[2]["line"], 3);
  EXPECT_EQ(entries[2]["error"], "line 3 differs: written \"Third\", read back \"Spoilt\"");
  EXPECT_EQ(cli.Cli({"journal", "--ident", "nobody"}).out, "");
  EXPECT_EQ(cli.Cli({"--json", "journal", "--since", "2999-01-01T00:00"}).out, "");
  const CliRun bad = cli.Cli({"journal", "--since", "yesterday"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("--since wants a UTC date or time"), std::string::npos) << bad.err;
}

// The tool's settings in this process's environment and the link module
// started, as the tool runs its commands; shut down when dropped.
class InThisProcess {
 public:
  explicit InThisProcess(CliFixture& cli) {
    const std::pair<const char*, std::string> settings[] = {
        {"LINEWRIGHT_CONFIG", cli.Path("linewright.conf")}, {"LINEWRIGHT_COM1", cli.Path("com/none1")},
        {"LINEWRIGHT_COM2", cli.Link().Path()},             {"XDG_DATA_HOME", cli.Path("data")},
        {"HIDBRIDGE_VIRTUAL_DIR", cli.Path("hid")},        {"FAKE_FTD2XX_DIR", cli.Path("usb")},
    };
    for (const auto& [name, value] : settings) setenv(name, value.c_str(), 1);
    LinkStartup();
    LastPort = PreferredPort = 2;
  }
  ~InThisProcess() { LinkShutdown(); }
};

TEST(Pace, AWriteEndsWithItsLastExchange) {
  // The 300 ms before a result is the window's, for a box that the tool
  // does not show.
  CliFixture cli;
  cli.Start(6, sim::LinkKind::Com);
  InThisProcess tool(cli);
  std::chrono::steady_clock::time_point lastBlock;
  TraceSink = [&](bool, const uint8_t*, size_t) { lastBlock = std::chrono::steady_clock::now(); };
  CliOptions options;
  options.command = Command::Write;
  options.lines = {{1, "At the line's pace"}};
  const CommandOutcome outcome = RunInstrumentCommand(options);
  const auto end = std::chrono::steady_clock::now();
  TraceSink = nullptr;
  ASSERT_EQ(outcome.status, ExitDone);
  EXPECT_EQ(cli.Instrument().Line(0), "At the line's pace");
  EXPECT_LT(end - lastBlock, ResultDelay);
}

// A worker host that keeps what the window would show.
class RecordingHost : public WorkerHost {
 public:
  void Synchronize(std::function<void()> routine) override { routine(); }
  void Queue(std::function<void()> routine) override { routine(); }
  void ShowNotification() override { kinds.push_back(NotifyKind); }
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  void EnableButtons(uint8_t, bool) override {}
  void ShowWriteResult(const std::string&, bool) override {}
  void ShowTakenOverLines() override {}
  std::vector<uint8_t> kinds;
  std::vector<std::string> statuses;
};

TEST(JournalWarning, AWriteWhoseJournalCannotBeWrittenStandsAndSaysSo) {
  CliFixture cli;
  cli.Start(6, sim::LinkKind::Com);
  const std::string journal = cli.Path("data/linewright/journal.jsonl");
  fs::create_directories(journal);  // a folder in its place
  {
    // The window's worker: the write is done, the status line says why
    // the journal has no line for it.
    InThisProcess window(cli);
    RecordingHost host;
    ResetInstrumentWorker();
    ASSERT_TRUE(ConnectAndSize(host));
    TakeOverLines(host);
    StoreSlotText(NewLines, 0, LineStride, "Journal-less");
    PendingRequest = WriteRequest;
    WorkerPass(host);
    ASSERT_FALSE(host.kinds.empty());
    EXPECT_EQ(host.kinds.back(), NotifyWriteDone);
    EXPECT_EQ(cli.Instrument().Line(0), "Journal-less");
    ASSERT_FALSE(host.statuses.empty());
    EXPECT_EQ(host.statuses.back().rfind("the journal " + journal + " was not written: ", 0), 0u) << host.statuses.back();
  }
  // The tool: done, and said on standard error.
  const CliRun run = cli.Cli({"write", "--line", "1=Still written"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(cli.Instrument().Line(0), "Still written");
  EXPECT_NE(run.err.find("linewright-cli: the journal " + journal + " was not written: "), std::string::npos) << run.err;
}

}  // namespace
