// The workshop's tools: linewright-cli write --each over simulated
// instruments plugged in one after another, each plugged in after the one
// before is gone; the journal that every write leaves, and the journal
// command that lists it; a write of the tool that ends with its last exchange.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "AddressLines.h"
#include "CliFixture.h"
#include "Commands.h"
#include "InstrumentWorker.h"
#include "LinkState.h"
#include "Transport.h"
#include "Windows1252.h"

using namespace std::chrono_literals;

namespace {

TEST(Pace, AWriteEndsWithItsLastExchange) {
  CliFixture cli;
  // In this process, as the tool runs it: the 300 ms before a result is the
  // window's, for a box that the tool does not show.
  cli.Start(6, sim::LinkKind::Com);
  const std::pair<const char*, std::string> settings[] = {
      {"LINEWRIGHT_CONFIG", cli.Path("linewright.conf")}, {"LINEWRIGHT_COM1", cli.Path("com/none1")},
      {"LINEWRIGHT_COM2", cli.Link().Path()},             {"XDG_DATA_HOME", cli.Path("data")},
      {"HIDBRIDGE_VIRTUAL_DIR", cli.Path("hid")},        {"FAKE_FTD2XX_DIR", cli.Path("usb")},
  };
  for (const auto& [name, value] : settings) setenv(name, value.c_str(), 1);
  LinkStartup();
  LastPort = PreferredPort = 2;
  std::chrono::steady_clock::time_point lastBlock;
  TraceSink = [&](bool, const uint8_t*, size_t) { lastBlock = std::chrono::steady_clock::now(); };
  CliOptions options;
  options.command = Command::Write;
  options.lines = {{1, "At the line's pace"}};
  const CommandOutcome outcome = RunInstrumentCommand(options);
  const auto end = std::chrono::steady_clock::now();
  TraceSink = nullptr;
  LinkShutdown();
  ASSERT_EQ(outcome.status, ExitDone);
  EXPECT_EQ(cli.Instrument().Line(0), "At the line's pace");
  EXPECT_LT(end - lastBlock, ResultDelay);
}

}  // namespace
