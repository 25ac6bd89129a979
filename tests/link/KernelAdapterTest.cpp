// The USB serial adapter on the kernel's own driver, with no vendor library
// anywhere on the search path: a fake system tree (LINEWRIGHT_SYSROOT) lists
// the ttys, and each tty is a pseudo-terminal, most of them served by the
// simulated instrument.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

#include <fstream>

#include "Bridge.h"
#include "D2xx.h"
#include "FileDescriptor.h"
#include "KernelAdapterTree.h"
#include "Instrument.h"
#include "Link.h"
#include "LinkTestSupport.h"
#include "ModemLines.h"
#include "SysRoot.h"
#include "Transport.h"

namespace {

using namespace std::chrono_literals;

sim::Options OfType(int type) {
  sim::Options options;
  options.type = type;
  return options;
}

// A pseudo-terminal whose slave the test keeps open, to read back the line
// settings that the program gives it, or to hold it as another program would.
class HeldPty {
 public:
  HeldPty() {
    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    master_ = FileDescriptor(master);
    slave_ = FileDescriptor(slave);
    path_ = name;
  }
  const std::string& Path() const { return path_; }
  termios Settings() const {
    termios t{};
    if (tcgetattr(slave_.get(), &t) != 0) throw std::runtime_error("tcgetattr failed");
    return t;
  }
  // Locked as every serial program locks the port it uses.
  void Lock() {
    if (flock(slave_.get(), LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("flock failed");
  }

 private:
  FileDescriptor master_, slave_;
  std::string path_;
};

class KernelAdapter : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLink();
    LinkStartup();
    ReplyTimeout = 200;
    setenv("LINEWRIGHT_SYSROOT", tree.Root().c_str(), 1);
    setenv("LINEWRIGHT_CONFIG", (dir.path() / "none.conf").c_str(), 1);
    std::filesystem::create_directory(dir.path() / "hid");
    setenv("HIDBRIDGE_VIRTUAL_DIR", (dir.path() / "hid").c_str(), 1);
    LogObserver = [this](int32_t level, const std::string& text) { log.push_back({level, text}); };
  }
  void TearDown() override {
    LinkShutdown();
    ResetLink();
    unsetenv("LINEWRIGHT_SYSROOT");
  }

  // Asks for the identification and gives back what came within the wait.
  std::string Identification() {
    EXPECT_EQ(SendText(std::string("V\0", 2)), 2);
    std::vector<uint8_t> answer(32);
    const uint32_t n = ReceiveCount(answer.data(), 32);
    return std::string(answer.begin(), answer.begin() + n);
  }
  static std::string Shown(int type) {
    const std::string id = sim::DefaultIdentification(type);
    return id.substr(0, id.find('\r'));
  }

  TempDir dir;
  KernelAdapterTree tree{dir.path() / "root"};
  sim::TempDir simDir;
  std::vector<LogLine> log;
};

TEST_F(KernelAdapter, ListsTheTtysOfItsDriverInNameOrderWithTheirDevicesProduct) {
  tree.Add("ttyUSB1", "/dev/null", "Second adapter");
  tree.Add("ttyUSB0", "/dev/null", "GAC-USB");
  tree.Add("ttyUSB2", "/dev/null", "Prolific cable", "pl2303");
  tree.Add("ttyUSB3", "/dev/null", std::nullopt);  // no product string; the root hub above it has one
  ASSERT_TRUE(d2xx::Load());
  EXPECT_EQ(d2xx::Bound, d2xx::Backend::KernelDriver);
  d2xx::Dword count = 0;
  ASSERT_EQ(d2xx::ListDevices(&count, nullptr, d2xx::ListNumberOnly), d2xx::Ok);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(d2xx::DescriptionAt(0), "GAC-USB");
  EXPECT_EQ(d2xx::DescriptionAt(1), "Second adapter");
  EXPECT_EQ(d2xx::DescriptionAt(2), "");
  EXPECT_EQ(d2xx::DescriptionAt(3), std::nullopt);
}

TEST_F(KernelAdapter, IdentifiesThroughPortZeroAndClosesAgain) {
  sim::Instrument inst(OfType(6));
  auto link = sim::Serve(inst, sim::LinkKind::Com, simDir.Path());
  tree.Add("ttyUSB0", link->Path(), "GAC-USB");
  for (int round = 0; round < 2; ++round) {  // closed, it opens again
    SCOPED_TRACE(round);
    ASSERT_TRUE(OpenLink(0));
    EXPECT_EQ(d2xx::Bound, d2xx::Backend::KernelDriver);
    EXPECT_EQ(ActivePort, 0);
    EXPECT_NE(FtHandle, nullptr);
    EXPECT_EQ(BridgeModule, nullptr);
    EXPECT_NE(Identification().find(Shown(6)), std::string::npos);
    CloseLink();
    EXPECT_EQ(FtHandle, nullptr);
  }
  EXPECT_EQ(log, (std::vector<LogLine>{{2, "USB connected"}, {2, "USB connected"}}));
}

// The ways the first of two adapters can refuse to open.
struct Refusal {
  const char* name;
  bool sameDescription;  // both adapters carry one description, as two cables of one make do
  const char* says;      // why, as the reasons of a failed connect give it
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }
constexpr const char* InUse =
    "is in use by another program; close that program first: Resource temporarily unavailable";

class FirstRefuses : public KernelAdapter, public ::testing::WithParamInterface<Refusal> {
 protected:
  // Puts a first adapter in the tree that will not open.
  void AddRefusing(const std::string& description) {
    const std::string how = GetParam().name;
    if (how == "NoDeviceNode") {
      tree.Add("ttyUSB0", dir.path() / "unplugged", description);
    } else if (how == "NotATerminal") {
      std::ofstream(dir.path() / "plain") << "not a tty";
      tree.Add("ttyUSB0", dir.path() / "plain", description);
    } else {  // InUse
      tree.Add("ttyUSB0", held.Path(), description);
      held.Lock();
    }
  }
  HeldPty held;
};

TEST_P(FirstRefuses, TheSecondOpens) {
  sim::Instrument inst(OfType(6));
  auto link = sim::Serve(inst, sim::LinkKind::Com, simDir.Path());
  AddRefusing(GetParam().sameDescription ? "FT232R USB UART" : "A refusing");
  tree.Add("ttyUSB1", link->Path(), GetParam().sameDescription ? "FT232R USB UART" : "B instrument");
  ASSERT_TRUE(OpenLink(0));
  EXPECT_EQ(ActivePort, 0);
  EXPECT_NE(Identification().find(Shown(6)), std::string::npos);
  EXPECT_EQ(log, (std::vector<LogLine>{{2, "USB connected"}}));
}

TEST_P(FirstRefuses, AllRefusingGoesOnToTheHidLink) {
  sim::Instrument hid(OfType(10));
  auto device = sim::Serve(hid, sim::LinkKind::Hid, (dir.path() / "hid").string());
  AddRefusing("A refusing");
  ASSERT_TRUE(OpenLink(0));
  EXPECT_EQ(ActivePort, 0);
  EXPECT_EQ(FtHandle, nullptr);
  EXPECT_NE(BridgeModule, nullptr);
  // The link's own log says nothing of the adapter; the reasons keep it.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text.rfind("HID connected ", 0), 0u) << log[0].text;
  EXPECT_EQ(LinkOpenReasons(), std::vector<std::string>{"USB serial adapter " + SystemPath("/dev/ttyUSB0").string() +
                                                        " (\"A refusing\", driver ftdi_sio) " + GetParam().says})
      << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Ways, FirstRefuses,
                         ::testing::Values(
                             Refusal{"NoDeviceNode", false, "does not exist: No such file or directory"},
                             Refusal{"NotATerminal", false, "is not a serial port: Inappropriate ioctl for device"},
                             Refusal{"InUse", false, InUse}, Refusal{"InUse", true, InUse}),
                         [](const auto& info) {
                           return std::string(info.param.name) + (info.param.sameDescription ? "SameDescription" : "");
                         });

TEST_F(KernelAdapter, NoTtyOfItsDriverGoesOnToTheHidLink) {
  sim::Instrument inst(OfType(6));
  auto link = sim::Serve(inst, sim::LinkKind::Com, simDir.Path());
  tree.Add("ttyUSB0", link->Path(), "Prolific cable", "pl2303");
  sim::Instrument hid(OfType(10));
  auto device = sim::Serve(hid, sim::LinkKind::Hid, (dir.path() / "hid").string());
  ASSERT_TRUE(OpenLink(0));
  EXPECT_EQ(FtHandle, nullptr);
  EXPECT_NE(BridgeModule, nullptr);
  EXPECT_EQ(link->Connections(), 0);
}

TEST_F(KernelAdapter, DescriptionLongerThan49IsListedWholeAndOpensNothing) {
  sim::Instrument inst(OfType(6));
  auto link = sim::Serve(inst, sim::LinkKind::Com, simDir.Path());
  const std::string product(60, 'D');
  tree.Add("ttyUSB0", link->Path(), product);
  tree.Add("ttyUSB1", "/dev/null", std::string(100, 'E'));
  ASSERT_TRUE(d2xx::Load());
  EXPECT_EQ(d2xx::DescriptionAt(0), product);
  // The driver's description buffer holds 63 characters and the zero.
  EXPECT_EQ(d2xx::DescriptionAt(1), std::string(d2xx::DescriptionMax, 'E'));
  // The program asks for the first 49 characters, which name no adapter.
  EXPECT_FALSE(OpenLink(0));
  EXPECT_EQ(FtHandle, nullptr);
  EXPECT_EQ(link->Connections(), 0);
  EXPECT_TRUE(log.empty());
}

TEST_F(KernelAdapter, TtyVanishingDuringATransferEndsItSilently) {
  sim::Instrument inst(OfType(6));
  auto link = sim::Serve(inst, sim::LinkKind::Com, simDir.Path());
  tree.Add("ttyUSB0", link->Path(), "GAC-USB");
  ASSERT_TRUE(OpenLink(0));
  sim::Faults faults;
  faults.cutAfterBytes = 5;
  inst.SetFaults(faults);
  tree.Remove("ttyUSB0");
  // The cut hangs the terminal up, as pulling the adapter out does.
  EXPECT_EQ(SendText(std::string("V\0", 2)), 2);
  uint8_t b[32];
  EXPECT_THROW(ReceiveCount(b, 32), EAbort);
  EXPECT_THROW(LinkInputCount(), EAbort);
  EXPECT_THROW(ReceiveCount(b, 4), EAbort);
  EXPECT_THROW(ReceiveUntil(b, 4, 0), EAbort);
  EXPECT_EQ(SendByte(0x49), 0);
  CloseLink();
  EXPECT_EQ(FtHandle, nullptr);
  EXPECT_FALSE(OpenLink(0));
}

TEST_F(KernelAdapter, AdapterSettingsReachTheTerminal) {
  HeldPty pty;
  tree.Add("ttyUSB0", pty.Path(), "GAC-USB");
  modem::Reset();
  ASSERT_TRUE(OpenLink(0));
  // DTR and RTS lowered, as on a COM port; once, and on the adapter.
  struct stat st {};
  ASSERT_EQ(stat(pty.Path().c_str(), &st), 0);
  const std::vector<modem::Call> calls = modem::Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].device, st.st_rdev);
  EXPECT_EQ(calls[0].request, static_cast<unsigned long>(TIOCMBIC));
  EXPECT_EQ(calls[0].lines, TIOCM_DTR | TIOCM_RTS);
  const termios t = pty.Settings();
  EXPECT_EQ(cfgetospeed(&t), speed_t{B115200});
  EXPECT_EQ(cfgetispeed(&t), speed_t{B115200});
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t{CS8});
  EXPECT_TRUE(t.c_cflag & CSTOPB);  // stop-bits code 1, one and a half: two on a terminal
  EXPECT_FALSE(t.c_cflag & PARENB);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_TRUE(t.c_cflag & CREAD);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP));
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_EQ(t.c_cc[VSTART], 17);
  EXPECT_EQ(t.c_cc[VSTOP], 19);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

// Each data-characteristics call as the terminal then has it. A
// pseudo-terminal keeps 8 data bits and no parity whatever it is told, so the
// stop bits and the refused values are what shows here.
struct Characteristics {
  uint8_t wordLength, stopBits, parity;
  d2xx::Status status;
  bool twoStopBits;  // CSTOPB as it ends up
};

TEST_F(KernelAdapter, DataCharacteristicsAsTheTerminalTakesThem) {
  HeldPty pty;
  tree.Add("ttyUSB0", pty.Path(), "GAC-USB");
  ASSERT_TRUE(d2xx::Load());
  d2xx::Handle h = nullptr;
  ASSERT_EQ(d2xx::OpenEx(const_cast<char*>("GAC-USB"), d2xx::OpenByDescription, &h), d2xx::Ok);
  const Characteristics cases[] = {
      {8, d2xx::OneStopBit, d2xx::ParityNone, d2xx::Ok, false},
      {8, d2xx::OneAndAHalfStopBits, d2xx::ParityNone, d2xx::Ok, true},
      {8, d2xx::OneStopBit, d2xx::ParityNone, d2xx::Ok, false},
      {8, d2xx::TwoStopBits, d2xx::ParityNone, d2xx::Ok, true},
      // Refused values leave the settings as they were.
      {6, d2xx::OneStopBit, d2xx::ParityNone, d2xx::InvalidParameter, true},
      {8, 3, d2xx::ParityNone, d2xx::InvalidParameter, true},
      {8, d2xx::OneStopBit, 5, d2xx::InvalidParameter, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.wordLength} << " " << int{c.stopBits} << " " << int{c.parity});
    EXPECT_EQ(d2xx::SetDataCharacteristics(h, c.wordLength, c.stopBits, c.parity), c.status);
    EXPECT_EQ((pty.Settings().c_cflag & CSTOPB) != 0, c.twoStopBits);
    EXPECT_EQ(pty.Settings().c_cflag & CSIZE, tcflag_t{CS8});
  }
  EXPECT_EQ(d2xx::SetBaudRate(h, 9600), d2xx::Ok);
  termios t = pty.Settings();
  EXPECT_EQ(cfgetospeed(&t), speed_t{B9600});
  EXPECT_EQ(d2xx::SetBaudRate(h, 12345), d2xx::InvalidBaudRate);
  t = pty.Settings();
  EXPECT_EQ(cfgetospeed(&t), speed_t{B9600});
  EXPECT_EQ(d2xx::Close(h), d2xx::Ok);
}

}  // namespace
