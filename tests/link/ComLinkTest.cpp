// The COM link against real pseudo-terminals: line settings, the timed
// receives, opening and closing, and the port errors a user meets.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>

#include <fstream>
#include <functional>
#include <future>

#include "LinkTestSupport.h"
#include "ModemLines.h"
#include "Transport.h"
#include "Unprivileged.h"

namespace {

class ComLink : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLink();
    LinkStartup();
    setenv("LINEWRIGHT_CONFIG", (dir.path() / "none.conf").c_str(), 1);
    LogObserver = [this](int32_t level, const std::string& text) { log.push_back({level, text}); };
    ReplyTimeout = 200;
  }
  void TearDown() override {
    LinkShutdown();
    ResetLink();
  }
  // Opens COM n on the pseudo-terminal.
  void OpenOnPty(int32_t n = 4) {
    PointComAt(n, pty.SlavePath());
    ASSERT_TRUE(OpenLink(n));
    ASSERT_EQ(ActivePort, n);
  }
  // Puts bytes into the link and waits until all of them are waiting.
  void Arrive(const std::vector<uint8_t>& bytes) {
    pty.Send(bytes);
    ASSERT_TRUE(WaitForCount(LinkInputCount, static_cast<int32_t>(bytes.size())));
  }

  TempDir dir;
  Pty pty;
  std::vector<LogLine> log;
};

TEST_F(ComLink, LineSettingsAreRaw9600EightNoneOneWithoutFlowControl) {
  OpenOnPty();
  termios t{};
  ASSERT_EQ(tcgetattr(pty.Master(), &t), 0);  // the master reads the slave's settings
  EXPECT_EQ(cfgetispeed(&t), B9600);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (CSTOPB | PARENB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP | INPCK), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST_F(ComLink, EveryByteValuePassesBothWays) {
  OpenOnPty();
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(SendBytes(all.data(), 256), 256);
  EXPECT_EQ(pty.Receive(256), all);
  EXPECT_EQ(SendText(std::string("V\0", 2)), 2);
  EXPECT_EQ(pty.Receive(2), (std::vector<uint8_t>{'V', 0}));
  Arrive(all);
  std::vector<uint8_t> got(256);
  EXPECT_EQ(ReceiveCount(got.data(), 256), 256u);
  EXPECT_EQ(got, all);
}

struct UntilCase {
  const char* name;
  std::vector<uint8_t> waiting;
  uint32_t n;
  std::vector<uint8_t> stored;
  int32_t leftWaiting;
};
void PrintTo(const UntilCase& c, std::ostream* os) { *os << c.name; }

class ComReceiveUntil : public ComLink, public ::testing::WithParamInterface<UntilCase> {};

TEST_P(ComReceiveUntil, StoresCountsAndDrops) {
  const UntilCase& c = GetParam();
  OpenOnPty();
  Arrive(c.waiting);
  std::vector<uint8_t> buffer(c.n + 1, 0xEE);
  const uint32_t r = ReceiveUntil(buffer.data(), c.n, 0x00);
  EXPECT_EQ(r, c.stored.size());
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + r), c.stored);
  EXPECT_EQ(buffer[c.n], 0xEE) << "wrote beyond n";
  EXPECT_EQ(LinkInputCount(), c.leftWaiting);
}

std::vector<uint8_t> Bytes(size_t n, uint8_t value) { return std::vector<uint8_t>(n, value); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ComReceiveUntil,
    ::testing::Values(
        UntilCase{"TerminatorEndsAndDropsTheRestOfTheChunk", {0x41, 0x42, 0x00, 0x43, 0x44}, 10, {0x41, 0x42, 0x00}, 0},
        UntilCase{"BeyondNIsDroppedWithTheChunk", {0x41, 0x42, 0x43, 0x44}, 2, {0x41, 0x42}, 0},
        UntilCase{"NZeroDropsOneChunkOf250", Bytes(300, 0x41), 0, {}, 50},
        UntilCase{"ShortAnswerTimesOutWithWhatCame", {0x41, 0x42, 0x43}, 10, {0x41, 0x42, 0x43}, 0},
        UntilCase{"ChunksOf250AreJoined", Bytes(400, 0x41), 400, Bytes(400, 0x41), 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct CountCase {
  const char* name;
  size_t waiting;
  uint32_t n;
  uint32_t read;
  int32_t leftWaiting;
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class ComReceiveCount : public ComLink, public ::testing::WithParamInterface<CountCase> {};

TEST_P(ComReceiveCount, ReadsAtTheEndAndLeavesTheRest) {
  const CountCase& c = GetParam();
  OpenOnPty();
  std::vector<uint8_t> sent(c.waiting);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(0x30 + i);
  if (!sent.empty()) Arrive(sent);
  std::vector<uint8_t> buffer(c.n + 1, 0xEE);
  EXPECT_EQ(ReceiveCount(buffer.data(), c.n), c.read);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.read),
            std::vector<uint8_t>(sent.begin(), sent.begin() + c.read));
  EXPECT_EQ(buffer[c.n], 0xEE);
  EXPECT_EQ(LinkInputCount(), c.leftWaiting);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComReceiveCount,
                         ::testing::Values(CountCase{"MoreThanAskedLeavesTheRest", 6, 4, 4, 2},
                                           CountCase{"ShortTakesAllThatCame", 2, 4, 2, 0},
                                           CountCase{"ZeroTakesNothing", 3, 0, 0, 3},
                                           CountCase{"NothingArrives", 0, 1, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream that trickles in slower than the base wait allows still arrives:
// each change of the waiting count seen moves the deadline out by 50 ms, and
// by no more. Five bytes, the second as the base wait of 100 ms runs out and
// the others 30 ms apart, all come; the receive, asked for more, ends 50 ms
// later for each change (some 350 ms in all), far short of the bound.
TEST_F(ComLink, TricklingBytesExtendTheCountWaitBy50msAChange) {
  OpenOnPty();
  ReplyTimeout = 100;
  Arrive({0});
  auto peer = std::async(std::launch::async, [this] {
    for (uint8_t i = 1; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(i == 1 ? 100 : 30));
      pty.Send({i});
    }
  });
  std::vector<uint8_t> buffer(10);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReceiveCount(buffer.data(), 10), 5u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  peer.wait();
}

// An answer that never comes: the timed receives wait the whole time
// T = ReplyTimeout x TimeoutScale / 100, and not much longer.
struct WaitCase {
  const char* name;
  bool open;  // false: no link at all
  bool until;
  int32_t replyTimeout;
  int32_t scale;
  int wait;  // ms
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class ComWait : public ComLink, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(ComWait, LastsTheWholeWaitAndNoLonger) {
  const WaitCase& c = GetParam();
  if (c.open) OpenOnPty();
  ReplyTimeout = c.replyTimeout;
  TimeoutScale = c.scale;
  uint8_t buffer[4];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(c.until ? ReceiveUntil(buffer, 4, 0x00) : ReceiveCount(buffer, 4), 0u);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(c.wait));
  EXPECT_LT(took, std::chrono::milliseconds(c.wait + 1000));
}

INSTANTIATE_TEST_SUITE_P(Cases, ComWait,
                         ::testing::Values(WaitCase{"Count", true, false, 200, 100, 200},
                                           WaitCase{"Until", true, true, 200, 100, 200},
                                           WaitCase{"CountScaled", true, false, 100, 400, 400},
                                           WaitCase{"UntilScaled", true, true, 100, 400, 400},
                                           WaitCase{"NoLink", false, false, 200, 100, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

// The receives look at the link every 20 ms: an answer that comes 2 ms after
// its request is taken at the next look, so twenty exchanges take some 400 ms.
TEST_F(ComLink, ReceivesLookEvery20ms) {
  OpenOnPty();
  for (bool until : {false, true}) {
    SCOPED_TRACE(until ? "ReceiveUntil" : "ReceiveByte");
    constexpr int Exchanges = 20;
    auto echo = std::async(std::launch::async, [this] {
      for (int i = 0; i < Exchanges; ++i) {
        const std::vector<uint8_t> request = pty.Receive(1);
        if (request.empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pty.Send(request);
      }
    });
    int answered = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Exchanges; ++i) {
      SendByte(0x00);
      uint8_t b = 0xEE;
      answered += until ? ReceiveUntil(&b, 1, 0x00) == 1 : ReceiveByte();
    }
    EXPECT_EQ(answered, Exchanges);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    echo.wait();
  }
}

// What comes after the wait is dropped with it, one chunk of 250 bytes.
TEST_F(ComLink, BytesWaitingWhenTheUntilWaitEndsAreDropped) {
  OpenOnPty();
  // A wait that has run out before it began (the reply timeout is 0 until
  // the first connect): nothing is stored.
  ReplyTimeout = 0;
  Arrive(Bytes(300, 0x41));
  uint8_t buffer[10];
  EXPECT_EQ(ReceiveUntil(buffer, 10, 0x00), 0u);
  EXPECT_EQ(LinkInputCount(), 50);
  PurgeLink();

  // Three bytes of an answer are taken, the wait (1 ms) runs out in the 20 ms
  // before the next look, and the rest of the answer comes within them.
  // Whether it lands inside those 20 ms is the scheduler's to say, so a few
  // tries are allowed; a receive that keeps late bytes passes none of them.
  ReplyTimeout = 1;
  bool dropped = false;
  for (int attempt = 0; attempt < 5 && !dropped; ++attempt) {
    PurgeLink();
    Arrive({0x41, 0x42, 0x43});
    auto late = std::async(std::launch::async, [this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      pty.Send({0x44, 0x45, 0x46});
    });
    const uint32_t r = ReceiveUntil(buffer, 10, 0x00);
    late.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // anything still on its way is in
    dropped = r == 3 && LinkInputCount() == 0;
  }
  EXPECT_TRUE(dropped) << "the late bytes were kept";
}

// Each chunk restarts the full wait of ReceiveUntil.
TEST_F(ComLink, EachChunkRestartsTheUntilWait) {
  OpenOnPty();
  ReplyTimeout = 150;
  auto peer = std::async(std::launch::async, [this] {
    for (uint8_t b : {0x41, 0x42, 0x43, 0x44, 0x45, 0x00}) {
      pty.Send({b});
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
  });
  std::vector<uint8_t> buffer(20);
  EXPECT_EQ(ReceiveUntil(buffer.data(), 20, 0x00), 6u);
  peer.wait();
}

TEST_F(ComLink, FarSideClosingMidReceiveIsThePortGone) {
  for (bool until : {false, true}) {
    SCOPED_TRACE(until ? "ReceiveUntil" : "ReceiveCount");
    Pty peer;
    PointComAt(4, peer.SlavePath());
    ASSERT_TRUE(OpenLink(4));
    peer.Send({0x41});
    auto closer = std::async(std::launch::async, [&peer] {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      peer.CloseMaster();
    });
    std::vector<uint8_t> buffer(10);
    try {
      if (until)
        ReceiveUntil(buffer.data(), 10, 0x00);
      else
        ReceiveCount(buffer.data(), 10);
      ADD_FAILURE() << "no error raised";
    } catch (const EComPort& e) {
      EXPECT_NE(std::string(e.what()).find("COM4"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("gone"), std::string::npos) << e.what();
    }
    closer.wait();
    CloseLink();
  }
}

// The error text of the operation, "" when it raised none.
std::string ErrorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const EComPort& e) {
    return e.what();
  }
  return "";
}

// Sends one byte at a time into a far side that does not read, until a write
// fails or a million bytes went; so only the last write waits its time limit.
// Its error text, and how long that write took.
std::pair<std::string, std::chrono::steady_clock::duration> FillUntilAWriteFails() {
  for (int i = 0; i < (1 << 20); ++i) {
    const auto start = std::chrono::steady_clock::now();
    const std::string error = ErrorOf([] {
      if (SendByte(0x55) != 1) throw EComPort("a write returned without its byte");
    });
    if (!error.empty()) return {error, std::chrono::steady_clock::now() - start};
  }
  return {"", {}};
}

// A write returns when its bytes are out. A far side that stops taking them
// holds the writer no longer than the write time limit (100 ms a byte plus
// 1000 ms), and that is a port error that says what happened.
TEST_F(ComLink, FarSideThatStopsReadingIsAPortErrorWithinTheWriteLimit) {
  OpenOnPty();
  const auto [error, took] = FillUntilAWriteFails();
  EXPECT_NE(error.find("COM4"), std::string::npos) << error;
  EXPECT_NE(error.find("did not send 1 of 1 bytes within 1100 ms"), std::string::npos) << error;
  EXPECT_GE(took, std::chrono::milliseconds(1100));
  EXPECT_LT(took, std::chrono::seconds(5));
  // Once the far side reads again, the line carries bytes again.
  pty.Receive(1 << 20, std::chrono::milliseconds(300));
  EXPECT_EQ(SendByte(0x66), 1);
  EXPECT_EQ(pty.Receive(1), std::vector<uint8_t>{0x66});
}

TEST_F(ComLink, PortLostDuringAWriteOrAPurgeIsThePortGone) {
  const std::pair<const char*, std::function<std::string(Pty&)>> cases[] = {
      {"write",
       [](Pty& peer) {
         peer.CloseMaster();
         return ErrorOf([] { SendByte(0x41); });
       }},
      {"write waiting for room",
       [](Pty& peer) {
         auto closer = std::async(std::launch::async, [&peer] {
           std::this_thread::sleep_for(std::chrono::milliseconds(300));
           peer.CloseMaster();
         });
         return FillUntilAWriteFails().first;
       }},
      {"purge",
       [](Pty& peer) {
         peer.CloseMaster();
         return ErrorOf(PurgeLink);
       }},
  };
  for (const auto& [name, lose] : cases) {
    SCOPED_TRACE(name);
    Pty peer;
    PointComAt(4, peer.SlavePath());
    ASSERT_TRUE(OpenLink(4));
    const std::string error = lose(peer);
    EXPECT_NE(error.find("COM4"), std::string::npos) << error;
    EXPECT_NE(error.find("gone"), std::string::npos) << error;
    CloseLink();
  }
}

TEST_F(ComLink, PurgeThrowsAwayWhatIsWaiting) {
  OpenOnPty();
  Arrive({1, 2, 3});
  PurgeLink();
  EXPECT_EQ(LinkInputCount(), 0);
}

TEST_F(ComLink, OpenLogsItsStepsAtLevel3) {
  OpenOnPty(4);
  EXPECT_EQ(log, (std::vector<LogLine>{{3, "assigning COM 4"}, {3, "opening COM 4"}, {3, "COM 4 opened"}}));
  EXPECT_EQ(NameTerminator, std::string(1, '\0'));
}

TEST_F(ComLink, MissingPortFailsQuietlyAndStaysClosed) {
  PointComAt(3, (dir.path() / "ttyNone").string());
  EXPECT_FALSE(OpenLink(3));
  EXPECT_EQ(ActivePort, -1);
  EXPECT_FALSE(SerialPort->Connected());
  EXPECT_EQ(log, (std::vector<LogLine>{{3, "assigning COM 3"}, {3, "opening COM 3"}, {3, "COM 3 closed"}}));
}

TEST_F(ComLink, OpeningAnotherLinkClosesTheOpenOne) {
  OpenOnPty(4);
  Pty second;
  PointComAt(5, second.SlavePath());
  ASSERT_TRUE(OpenLink(5));
  EXPECT_EQ(ActivePort, 5);
  // COM4 was let go: another component may take it now.
  TComPort other;
  other.Port = "COM4";
  EXPECT_NO_THROW(other.Open());
  // The open link is COM5.
  EXPECT_EQ(SendByte(0x55), 1);
  EXPECT_EQ(second.Receive(1), std::vector<uint8_t>{0x55});
}

TEST_F(ComLink, CloseTwiceDoesNothingTheSecondTime) {
  OpenOnPty();
  CloseLink();
  EXPECT_EQ(ActivePort, -1);
  EXPECT_FALSE(SerialPort->Connected());
  CloseLink();
  EXPECT_EQ(ActivePort, -1);
}

TEST_F(ComLink, NoLinkSendsNothingAndReceivesNothing) {
  ReplyTimeout = 40;
  uint8_t b[4] = {1, 2, 3, 4};
  EXPECT_EQ(SendText("V"), 0);
  EXPECT_EQ(SendBytes(b, 4), 0);
  EXPECT_EQ(SendByte(1), 0);
  EXPECT_EQ(ReadBytes(b, 4), 0);
  EXPECT_EQ(LinkInputCount(), 0);
  EXPECT_NO_THROW(PurgeLink());
  EXPECT_FALSE(ReceiveByte());
  EXPECT_EQ(ReceiveUntil(b, 4, 0), 0u);
}

TEST_F(ComLink, NegativePortOpensNothing) {
  EXPECT_FALSE(OpenLink(-1));
  EXPECT_EQ(ActivePort, -1);
  EXPECT_TRUE(log.empty());
}

TEST_F(ComLink, TraceSeesEveryByteBothWays) {
  std::vector<std::pair<bool, std::vector<uint8_t>>> seen;
  TraceSink = [&](bool out, const uint8_t* d, size_t n) { seen.push_back({out, {d, d + n}}); };
  OpenOnPty();
  SendByte(0x56);
  Arrive({0x10, 0x20});
  uint8_t b[2];
  ReceiveCount(b, 2);
  TraceSink = nullptr;
  EXPECT_EQ(seen, (std::vector<std::pair<bool, std::vector<uint8_t>>>{{true, {0x56}}, {false, {0x10, 0x20}}}));
}

// The texts a user gets for a port that cannot be used.
struct PortErrorCase {
  const char* name;
  std::function<std::string(const std::filesystem::path&)> make;  // returns the device path
  const char* says;
};
void PrintTo(const PortErrorCase& c, std::ostream* os) { *os << c.name; }

class PortErrors : public ::testing::TestWithParam<PortErrorCase> {};

TEST_P(PortErrors, NameThePortTheDeviceAndTheReason) {
  TempDir dir;
  setenv("LINEWRIGHT_CONFIG", (dir.path() / "none.conf").c_str(), 1);
  const std::string device = GetParam().make(dir.path());
  PointComAt(9, device);
  TComPort port;
  port.Port = "COM9";
  try {
    port.Open();
    FAIL() << "opened " << device;
  } catch (const EComPort& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("COM9"), std::string::npos) << text;
    EXPECT_NE(text.find(device), std::string::npos) << text;
    EXPECT_NE(text.find(GetParam().says), std::string::npos) << text;
  }
  EXPECT_FALSE(port.Connected());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortErrors,
    ::testing::Values(PortErrorCase{"Missing", [](const auto& d) { return (d / "ttyUSB9").string(); },
                                    "does not exist"},
                      PortErrorCase{"RegularFile",
                                    [](const auto& d) {
                                      std::ofstream(d / "file") << "x";
                                      return (d / "file").string();
                                    },
                                    "not a serial port"},
                      PortErrorCase{"Folder",
                                    [](const auto& d) {
                                      std::filesystem::create_directory(d / "folder");
                                      return (d / "folder").string();
                                    },
                                    "not a serial port"},
                      PortErrorCase{"NotATerminal", [](const auto&) { return std::string("/dev/null"); },
                                    "not a serial port"},
                      // A /dev/ttyS<n> of a port the PC does not have: it
                      // opens, and its line control fails with EIO.
                      PortErrorCase{"NoUartBehindIt",
                                    [](const auto&) {
                                      static Pty pty;
                                      modem::FailNext(EIO);
                                      return pty.SlavePath();
                                    },
                                    "has no serial port hardware behind it (no UART answers on this port): "
                                    "Input/output error"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortBusy, HeldByAnotherProgramIsRefusedWithThatReason) {
  TempDir dir;
  setenv("LINEWRIGHT_CONFIG", (dir.path() / "none.conf").c_str(), 1);
  Pty pty;
  // Another program holds the port the way serial programs do: a lock on it.
  FileDescriptor holder(::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(holder);
  ASSERT_EQ(flock(holder.get(), LOCK_EX | LOCK_NB), 0);
  PointComAt(8, pty.SlavePath());
  TComPort port;
  port.Port = "COM8";
  try {
    port.Open();
    FAIL() << "opened a port in use";
  } catch (const EComPort& e) {
    EXPECT_NE(std::string(e.what()).find("in use by another program"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("COM8"), std::string::npos) << e.what();
  }
  // And the link does not open on it.
  ResetLink();
  LinkStartup();
  EXPECT_FALSE(OpenLink(8));
  EXPECT_EQ(ActivePort, -1);
  LinkShutdown();
  // Our own open holds it against a second component, too.
  holder.reset();
  TComPort first, second;
  first.Port = second.Port = "COM8";
  ASSERT_NO_THROW(first.Open());
  EXPECT_THROW(second.Open(), EComPort);
}

TEST(PortRefused, PointsToTheDialoutGroup) {
  TempDir dir;
  setenv("LINEWRIGHT_CONFIG", (dir.path() / "none.conf").c_str(), 1);
  Pty pty;
  ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0), 0);
  PointComAt(7, pty.SlavePath());
  const std::string refusal = RunUnprivileged([] {
    TComPort port;
    port.Port = "COM7";
    try {
      port.Open();
    } catch (const EComPort& e) {
      return std::string(e.what());
    }
    return std::string("opened a refused port");
  });
  EXPECT_NE(refusal.find("dialout"), std::string::npos) << refusal;
}

TEST(ComDevice, EnvironmentThenSettingsThenTheSystemName) {
  TempDir dir;
  const auto conf = dir.path() / "linewright.conf";
  std::ofstream(conf) << "[Ports]\nCOM2=/dev/ttyUSB0\n";
  setenv("LINEWRIGHT_CONFIG", conf.c_str(), 1);
  unsetenv("LINEWRIGHT_COM2");
  unsetenv("LINEWRIGHT_COM3");
  EXPECT_EQ(ComDevicePath(2), "/dev/ttyUSB0");
  EXPECT_EQ(ComDevicePath(3), "/dev/ttyS2");
  setenv("LINEWRIGHT_COM2", "/dev/pts/99", 1);
  EXPECT_EQ(ComDevicePath(2), "/dev/pts/99");
  unsetenv("LINEWRIGHT_COM2");
}

}  // namespace
