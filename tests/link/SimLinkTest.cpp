// One set of operations reaches the simulated instrument on each of the
// three link kinds: open, ask for the identification, read the answer, and
// lose the instrument.
#include <gtest/gtest.h>

#include "Bridge.h"
#include "Instrument.h"
#include "Link.h"
#include "LinkTestSupport.h"
#include "Transport.h"

namespace {

// One row per link kind; both USB rows use port 0, so the environment prepared in SetUp decides
// which of them is found.
struct SimCase {
  const char* name;
  sim::LinkKind kind;
  int type;
  int32_t port;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name instead of
// its raw bytes.
void PrintTo(const SimCase& c, std::ostream* os) { *os << c.name; }

sim::Options OfType(int type) {
  sim::Options options;
  options.type = type;
  return options;
}

class SimLink : public ::testing::TestWithParam<SimCase> {
 protected:
  void SetUp() override {
    ResetLink();
    LinkStartup();
    ReplyTimeout = 200;
    setenv("LINEWRIGHT_CONFIG", (empty.path() / "none.conf").c_str(), 1);
    // Each link kind finds only its own instrument.
    setenv("FAKE_FTD2XX_DIR", empty.path().c_str(), 1);
    setenv("HIDBRIDGE_VIRTUAL_DIR", empty.path().c_str(), 1);
    link = sim::Serve(instrument, GetParam().kind, dir.Path());
    // The text has the form NAME=value and is split at its first '='. Setting it after the empty
    // folders lets it replace one of them.
    const std::string env = link->Environment(GetParam().port);
    const auto eq = env.find('=');
    setenv(env.substr(0, eq).c_str(), env.substr(eq + 1).c_str(), 1);
  }
  // Runs before the members are destroyed, so the link shuts down while the simulated instrument
  // still exists.
  void TearDown() override {
    LinkShutdown();
    ResetLink();
  }

  TempDir empty;
  sim::TempDir dir;
  sim::Instrument instrument{OfType(GetParam().type)};
  // Declared last and so destroyed first, before the instrument and folder it was given.
  std::unique_ptr<sim::Link> link;
};

TEST_P(SimLink, OpensAsksAndReadsTheIdentification) {
  ASSERT_TRUE(OpenLink(GetParam().port));
  EXPECT_EQ(ActivePort, GetParam().port);
  // The explicit length keeps the zero byte; from the bare literal the string would end after 'V'
  // and count 1.
  EXPECT_EQ(SendText(std::string("V\0", 2)), 2);
  std::vector<uint8_t> answer(32);
  const uint32_t n = ReceiveCount(answer.data(), 32);
  const std::string id(answer.begin(), answer.begin() + n);
  const std::string expected = sim::DefaultIdentification(GetParam().type);
  // Only the text before the first carriage return must appear, anywhere in the answer; without
  // one, the whole identification must.
  EXPECT_NE(id.find(expected.substr(0, expected.find('\r'))), std::string::npos) << id;
  CloseLink();
  EXPECT_EQ(ActivePort, -1);
  EXPECT_EQ(FtHandle, nullptr);
  EXPECT_EQ(BridgeModule, nullptr);
}

TEST_P(SimLink, UnpluggedInstrumentEndsTheOperation) {
  ASSERT_TRUE(OpenLink(GetParam().port));
  link->Unplug();
  uint8_t b[4];
  switch (GetParam().kind) {
    case sim::LinkKind::Com:
      EXPECT_THROW(ReceiveCount(b, 4), EComPort);
      break;
    case sim::LinkKind::D2xx:
      EXPECT_THROW(ReceiveCount(b, 4), EAbort);
      break;
    case sim::LinkKind::Hid:
      // The exchange fails: no reply, nothing offered, the receive times out.
      EXPECT_EQ(SendText(std::string("V\0", 2)), 2);
      EXPECT_EQ(ReceiveCount(b, 4), 0u);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SimLink,
                         ::testing::Values(SimCase{"Com", sim::LinkKind::Com, 6, 2},
                                           SimCase{"UsbSerial", sim::LinkKind::D2xx, 6, 0},
                                           SimCase{"Hid", sim::LinkKind::Hid, 10, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
