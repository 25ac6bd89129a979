// The USB serial adapter link through the fake driver (found on
// LD_LIBRARY_PATH); the test plays the adapter's far side on a listening
// Unix socket.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <fstream>
#include <sstream>

#include "Bridge.h"
#include "FileDescriptor.h"
#include "Instrument.h"
#include "Link.h"
#include "LinkTestSupport.h"
#include "Transport.h"

namespace {

// One adapter: a Unix socket named <description>.sock in the fake's folder.
class FarSide {
 public:
  FarSide(const std::filesystem::path& folder, const std::string& description, bool listening) {
    listener_ = FileDescriptor(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (folder / (description + ".sock")).string();
    // sun_path is a fixed array, 108 bytes on Linux, so the copy is bounded and always terminated.
    // Folder, description and ".sock" together have to fit in it.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // Failures are thrown because the ASSERT macros of gtest return from the function and cannot
    // be used in a constructor.
    if (bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("bind " + path);
    // Not listening: the socket file is there, but a connection is refused.
    if (listening && listen(listener_.get(), 1) != 0) throw std::runtime_error("listen");
  }
  // Blocks until a connection is there. A connect completes as soon as it is in the listener's
  // backlog, so a test can call OpenLink first and Accept afterwards on the same thread.
  void Accept() { peer_ = FileDescriptor(accept(listener_.get(), nullptr, nullptr)); }
  // A failed ASSERT leaves only this function; the calling test runs on, marked as failed.
  void Send(const std::vector<uint8_t>& bytes) { ASSERT_EQ(send(peer_.get(), bytes.data(), bytes.size(), 0), (ssize_t)bytes.size()); }
  // A stream socket may hand the bytes over in pieces, so this reads on until n are there. If the
  // connection ends early the result is shorter than n; while it stays open and quiet, the call
  // blocks.
  std::vector<uint8_t> Receive(size_t n) {
    std::vector<uint8_t> got(n);
    size_t done = 0;
    while (done < n) {
      ssize_t r = recv(peer_.get(), got.data() + done, n - done, 0);
      if (r <= 0) break;
      done += static_cast<size_t>(r);
    }
    got.resize(done);
    return got;
  }
  void Hangup() { peer_.reset(); }

 private:
  FileDescriptor listener_;
  FileDescriptor peer_;
};

class AdapterLink : public ::testing::Test {
 protected:
  // The link's state is global and shared by the tests of this process, so it is reset first. The
  // environment has to be set before a test calls OpenLink.
  void SetUp() override {
    ResetLink();
    LinkStartup();
    setenv("FAKE_FTD2XX_DIR", dir.path().c_str(), 1);
    setenv("FAKE_FTD2XX_CALLS", calls.c_str(), 1);
    // ConfigurationFails sets this in the process environment, where it would carry over into the
    // next test.
    unsetenv("FAKE_FTD2XX_FAIL");
    // No HID device either, should the bridge be reached.
    std::filesystem::create_directory(dir.path() / "hid");
    setenv("HIDBRIDGE_VIRTUAL_DIR", (dir.path() / "hid").c_str(), 1);
    // The observer captures the fixture, so it must not be called once the test object is gone.
    LogObserver = [this](int32_t level, const std::string& text) { log.push_back({level, text}); };
    ReplyTimeout = 200;
  }
  void TearDown() override {
    LinkShutdown();
    ResetLink();
  }
  // A file that does not exist gives an empty list, since getline then fails at once.
  std::vector<std::string> Calls() {
    std::ifstream in(calls);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Must stay declared before calls, whose initializer uses its path.
  TempDir dir;
  std::string calls = (dir.path() / "calls.txt").string();
  std::vector<LogLine> log;
};

TEST_F(AdapterLink, FirstRefusesSecondOpensAndCarriesTheBytes) {
  FarSide refusing(dir.path(), "A refusing", false);
  FarSide adapter(dir.path(), "B instrument", true);
  ASSERT_TRUE(OpenLink(0));
  EXPECT_EQ(ActivePort, 0);
  EXPECT_NE(FtHandle, nullptr);
  // The bridge library stays unbound as long as an adapter opens.
  EXPECT_EQ(BridgeModule, nullptr);
  // The whole log is compared, so the refusal of the first adapter must leave no entry.
  EXPECT_EQ(log, (std::vector<LogLine>{{2, "USB connected"}}));
  adapter.Accept();

  // The length is given because a plain C string would end before the zero byte, which is part of
  // the command.
  EXPECT_EQ(SendText(std::string("V\0", 2)), 2);
  EXPECT_EQ(adapter.Receive(2), (std::vector<uint8_t>{'V', 0}));
  adapter.Send({0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
  ASSERT_TRUE(WaitForCount(LinkInputCount, 6));
  uint8_t b[6] = {};
  EXPECT_EQ(ReceiveCount(b, 4), 4u);
  // Six bytes came and four were taken. The two left over give the purge something to throw away.
  EXPECT_EQ(LinkInputCount(), 2);
  PurgeLink();
  EXPECT_EQ(LinkInputCount(), 0);
  adapter.Send({0x41, 0x00, 0x42});
  ASSERT_TRUE(WaitForCount(LinkInputCount, 3));
  // The terminator is stored and counted: 0x41 and 0x00 make 2. The 0x42 behind it is dropped with
  // the same chunk, so nothing is waiting afterwards.
  EXPECT_EQ(ReceiveUntil(b, 6, 0x00), 2u);
  EXPECT_EQ(LinkInputCount(), 0);

  CloseLink();
  EXPECT_EQ(ActivePort, -1);
  EXPECT_EQ(FtHandle, nullptr);
  EXPECT_EQ(BridgeModule, nullptr);
}

TEST_F(AdapterLink, CallSequenceOfOpeningAndClosing) {
  FarSide adapter(dir.path(), "FT232R USB UART", true);
  ASSERT_TRUE(OpenLink(0));
  CloseLink();
  // The list is compared whole and in order, so one more driver call in OpenLink or CloseLink,
  // even a harmless one, fails this test.
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "FT_ListDevices count",
                         "FT_ListDevices 0",
                         "FT_OpenEx FT232R USB UART 2",
                         "FT_SetBaudRate 115200",
                         "FT_SetTimeouts 200 100",
                         "FT_SetDataCharacteristics 8 1 0",
                         "FT_SetFlowControl 0 17 19",
                         "FT_Close",
                     }));
}

TEST_F(AdapterLink, PurgeGoesTransmitThenReceive) {
  FarSide adapter(dir.path(), "A", true);
  ASSERT_TRUE(OpenLink(0));
  // Drops the calls made while opening, so that the list holds only those of the purge.
  std::filesystem::remove(calls);
  PurgeLink();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"FT_Purge 2", "FT_Purge 1"}));
}

TEST_F(AdapterLink, LongDescriptionIsCutTo49BeforeTheOpen) {
  const std::string longName(60, 'D');
  FarSide adapter(dir.path(), longName, true);
  EXPECT_FALSE(OpenLink(0));  // the driver knows it only by its full description
  auto lines = Calls();
  // Shows that the open failed because of the cut: of the 60 letters, 49 reached the driver.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "FT_OpenEx " + std::string(49, 'D') + " 2"), lines.end());
}

// The parameter names the driver call that the fake is to fail.
class ConfigurationFails : public AdapterLink, public ::testing::WithParamInterface<const char*> {};

TEST_P(ConfigurationFails, AdapterIsClosedAgainAndHidIsNotTried) {
  FarSide adapter(dir.path(), "A", true);
  // Has to come after SetUp, which clears the variable, and before OpenLink.
  setenv("FAKE_FTD2XX_FAIL", GetParam(), 1);
  EXPECT_FALSE(OpenLink(0));
  EXPECT_EQ(ActivePort, -1);
  EXPECT_EQ(FtHandle, nullptr);
  EXPECT_EQ(BridgeModule, nullptr);
  // An adapter that opens but cannot be configured is reported and ends the search, unlike one
  // that refuses to open, which is passed over without a log entry.
  EXPECT_EQ(log, (std::vector<LogLine>{{1, "USB Device not ok"}}));
  auto lines = Calls();
  // All four settings were tried, then the adapter was closed.
  ASSERT_GE(lines.size(), 5u);
  // Listing and opening come before these five and are not compared here. The length check above
  // keeps end() - 5 inside the vector.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end()),
            (std::vector<std::string>{"FT_SetBaudRate 115200", "FT_SetTimeouts 200 100",
                                      "FT_SetDataCharacteristics 8 1 0", "FT_SetFlowControl 0 17 19", "FT_Close"}));
}

// Every case expects the same five calls, so a failing setting must not keep the later ones from
// being tried.
INSTANTIATE_TEST_SUITE_P(EachSetting, ConfigurationFails,
                         ::testing::Values("FT_SetBaudRate", "FT_SetTimeouts", "FT_SetDataCharacteristics",
                                           "FT_SetFlowControl"));

TEST_F(AdapterLink, NoAdapterThatOpensGoesOnSilently) {
  FarSide refusing(dir.path(), "A", false);
  EXPECT_FALSE(OpenLink(0));
  EXPECT_EQ(FtHandle, nullptr);
  // The HID folder made in SetUp is empty, so the HID link finds nothing either, and that too goes
  // unlogged.
  EXPECT_TRUE(log.empty());
}

TEST_F(AdapterLink, AdaptersThatAllRefuseGoOnToTheHidLink) {
  FarSide first(dir.path(), "A", false);
  FarSide second(dir.path(), "B", false);
  sim::Options type10;
  type10.type = 10;
  sim::Instrument hid(type10);
  // Served in the folder that HIDBRIDGE_VIRTUAL_DIR names, and before OpenLink, which looks for
  // the device there.
  auto device = sim::Serve(hid, sim::LinkKind::Hid, (dir.path() / "hid").string());
  ASSERT_TRUE(OpenLink(0));
  EXPECT_EQ(ActivePort, 0);
  EXPECT_EQ(FtHandle, nullptr);
  EXPECT_NE(BridgeModule, nullptr);
  EXPECT_EQ(log, (std::vector<LogLine>{{2, "HID connected " + sim::HidFullName(10)}}));
  const auto lines = Calls();
  // Each refusing adapter is tried exactly once before the HID link gets its turn.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "FT_OpenEx A 2"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "FT_OpenEx B 2"), 1);
}

TEST_F(AdapterLink, VanishedAdapterAbortsSilently) {
  FarSide adapter(dir.path(), "A", true);
  ASSERT_TRUE(OpenLink(0));
  // The connection has to be accepted first, or Hangup would have no peer to drop.
  adapter.Accept();
  adapter.Hangup();
  uint8_t b[4];
  // Each call raises the abort anew, so a lost adapter is not mistaken for an empty input or a
  // timeout.
  EXPECT_THROW(LinkInputCount(), EAbort);
  EXPECT_THROW(ReceiveCount(b, 4), EAbort);
  EXPECT_THROW(ReceiveUntil(b, 4, 0), EAbort);
  EXPECT_THROW(ReceiveByte(), EAbort);
  // Closing must still work on a dead connection: it raises nothing and clears the handle.
  CloseLink();
  EXPECT_EQ(FtHandle, nullptr);
}

}  // namespace
