// The links carry the instrument's bytes and reports: a real pseudo-terminal,
// a SOCK_SEQPACKET virtual HID device and its TCP form, and the fake
// adapter's stream socket.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Instrument.h"
#include "Link.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

sim::Options Bare(int type) {
  sim::Options o;
  o.type = type;
  o.firmware = IniFile();  // no firmware settings needed here
  return o;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads until n bytes came or the bounded wait ran out; a read error ends it.
Bytes ReadFor(int fd, size_t n, std::chrono::milliseconds limit = 5s) {
  Bytes got;
  auto end = std::chrono::steady_clock::now() + limit;
  while (got.size() < n && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    uint8_t buf[256];
    ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.insert(got.end(), buf, buf + r);
  }
  return got;
}

int OpenRaw(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return fd;
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  return fd;
}

TEST(PtyLink, CarriesBytesOverReopenAndCut) {
  sim::TempDir dir;
  sim::Instrument inst(Bare(6));
  auto link = sim::Serve(inst, sim::LinkKind::Com, dir.Path());
  EXPECT_EQ(link->Environment(3), "LINEWRIGHT_COM3=" + dir.Path() + "/ttyGAC");
  const std::string id = inst.Identification();

  for (int round = 0; round < 2; ++round) {  // the program closes and reopens the port
    SCOPED_TRACE(round);
    Fd port(OpenRaw(link->Path()));
    ASSERT_GE(port.get(), 0) << std::strerror(errno);
    ASSERT_EQ(::write(port.get(), "V\0", 2), 2);
    EXPECT_EQ(ReadFor(port.get(), id.size()), Bytes(id.begin(), id.end()));
  }

  // A cut closes the master under the open port; the name then leads to a fresh one.
  std::string before = link->DevicePath();
  {
    Fd port(OpenRaw(link->Path()));
    ASSERT_GE(port.get(), 0);
    inst.SetFaults({.cutAfterBytes = 1});
    ASSERT_EQ(::write(port.get(), "I", 1), 1);
    Bytes got = ReadFor(port.get(), 7, 2s);
    EXPECT_EQ(got, Bytes{'I'});
    // Bounded: a port that was not cut must fail the test, not hang it.
    pollfd p{port.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1) << "the port is neither cut nor readable";
    uint8_t b;
    EXPECT_LE(::read(port.get(), &b, 1), 0) << "the port is gone";
  }
  inst.ClearFaults();
  Fd again(OpenRaw(link->Path()));
  ASSERT_GE(again.get(), 0);
  ASSERT_EQ(::write(again.get(), "V\0", 2), 2);
  EXPECT_EQ(ReadFor(again.get(), id.size()), Bytes(id.begin(), id.end()));
  (void)before;

  link->Unplug();
  EXPECT_LT(::access(link->Path().c_str(), F_OK), 0) << "no port while unplugged";
  link->Replug();
  EXPECT_EQ(::access(link->Path().c_str(), F_OK), 0);
}

// A program that ends in the middle of an exchange: what the instrument still
// owed it, or what it left unread, never reaches the next program that opens
// the port, which sees only the answers to its own requests.
struct EndedProgramCase {
  const char* name;
  std::chrono::milliseconds late;  // the instrument answers this late
  bool awaitAnswer;                // the first program waits until its answer is there, then closes unread
};

TEST(PtyLink, TheNextOpenerSeesOnlyItsOwnAnswers) {
  const EndedProgramCase cases[] = {
      {"closed_before_the_late_answer", 300ms, false},
      {"closed_right_after_the_request", 0ms, false},
      {"closed_with_the_answer_unread", 0ms, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::TempDir dir;
    sim::Instrument inst(Bare(6));
    auto link = sim::Serve(inst, sim::LinkKind::Com, dir.Path());
    inst.SetFaults({.late = c.late});
    const std::string id = inst.Identification();
    {
      Fd first(OpenRaw(link->Path()));
      ASSERT_GE(first.get(), 0) << std::strerror(errno);
      ASSERT_EQ(::write(first.get(), "V\0", 2), 2);
      if (c.awaitAnswer) {
        pollfd p{first.get(), POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1) << "the answer never came";
        std::this_thread::sleep_for(50ms);  // all of it
      }
    }
    // After the moment the late answer would have gone out.
    std::this_thread::sleep_for(c.late + 300ms);
    Fd next(OpenRaw(link->Path()));
    ASSERT_GE(next.get(), 0) << std::strerror(errno);
    ASSERT_EQ(::write(next.get(), "V\0", 2), 2);
    EXPECT_EQ(ReadFor(next.get(), id.size()), Bytes(id.begin(), id.end()));
    EXPECT_EQ(ReadFor(next.get(), 1, c.late + 500ms), Bytes{}) << "an answer to nobody's request";
  }
}

int Connect(const std::string& path, int type) {
  int fd = ::socket(AF_UNIX, type, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    ::close(fd);
    return -1;
  }
  timeval tv{5, 0};  // bounded: a test never hangs
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

Bytes Message(int fd) {
  Bytes m(256);
  ssize_t n = ::recv(fd, m.data(), m.size(), 0);
  m.resize(n > 0 ? n : 0);
  return m;
}

TEST(HidLink, SeqpacketDeviceSendsInfoIdleAndReplies) {
  sim::TempDir dir;
  sim::Instrument inst(Bare(10));
  auto link = sim::Serve(inst, sim::LinkKind::Hid, dir.Path());
  EXPECT_EQ(link->Path(), dir.Path() + "/KVA.sock");
  EXPECT_EQ(link->TcpPath(), "") << "the TCP form only when asked for";
  EXPECT_EQ(link->Environment(), "HIDBRIDGE_VIRTUAL_DIR=" + dir.Path());

  for (int round = 0; round < 2; ++round) {  // enumeration, then the opened device
    SCOPED_TRACE(round);
    Fd dev(Connect(link->Path(), SOCK_SEQPACKET));
    ASSERT_GE(dev.get(), 0);
    Bytes info = Message(dev.get());
    std::string text(info.begin(), info.end());
    EXPECT_NE(text.find("usage_page=0xFF00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("input_report_length=64\n"), std::string::npos);
    Bytes idle = Message(dev.get());
    ASSERT_EQ(idle.size(), 64u);
    EXPECT_EQ(idle[1], 0);
    EXPECT_NE(std::string(reinterpret_cast<char*>(idle.data() + 2)).find("KalmitronVA"), std::string::npos);
    if (round == 1) {
      // The version command "V\0" as the program frames it: @1 4, @2 'V'.
      Bytes request(64, 0);
      request[1] = 4;
      request[2] = 'V';
      ASSERT_EQ(::send(dev.get(), request.data(), 64, 0), 64);
      Bytes data = Message(dev.get());
      ASSERT_EQ(data.size(), 64u);
      EXPECT_EQ(data[1], 1);
      std::string id = inst.Identification();
      EXPECT_EQ(data[2] * 256 + data[3], static_cast<int>(id.size() + 1));
      EXPECT_EQ(std::string(data.begin() + 4, data.begin() + 4 + id.size()), id);
    }
  }
  EXPECT_EQ(link->Connections(), 2);
}

// The TCP form of the same device: the port in <name>.tcp, each message
// preceded by its length, low byte first.
int ConnectTcp(const std::string& portFile) {
  std::ifstream in(portFile);
  unsigned port = 0;
  if (!(in >> port)) return -1;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    ::close(fd);
    return -1;
  }
  timeval tv{5, 0};  // bounded: a test never hangs
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

Bytes FramedMessage(int fd) {
  Bytes header = ReadFor(fd, 2);
  if (header.size() < 2) return {};
  return ReadFor(fd, header[0] | header[1] << 8);
}

TEST(HidLink, TcpFormBesideTheSocketCarriesTheSameMessagesWithTheirLengths) {
  sim::TempDir dir;
  sim::Instrument inst(Bare(10));
  auto link = sim::Serve(inst, sim::LinkKind::Hid, dir.Path(), "", /*tcpForm=*/true);
  EXPECT_EQ(link->TcpPath(), dir.Path() + "/KVA.tcp");
  Fd dev(ConnectTcp(link->TcpPath()));
  ASSERT_GE(dev.get(), 0) << std::strerror(errno);
  const Bytes info = FramedMessage(dev.get());
  EXPECT_NE(std::string(info.begin(), info.end()).find("usage=0x0001\n"), std::string::npos);
  const Bytes idle = FramedMessage(dev.get());
  ASSERT_EQ(idle.size(), 64u);
  EXPECT_EQ(idle[1], 0);
  // The version command, its length word and the report sent in two pieces.
  Bytes request(66, 0);
  request[0] = 64;
  request[3] = 4;
  request[4] = 'V';
  ASSERT_EQ(::send(dev.get(), request.data(), 10, 0), 10);
  std::this_thread::sleep_for(20ms);
  ASSERT_EQ(::send(dev.get(), request.data() + 10, 56, 0), 56);
  const Bytes data = FramedMessage(dev.get());
  ASSERT_EQ(data.size(), 64u);
  EXPECT_EQ(data[1], 1);
  const std::string id = inst.Identification();
  EXPECT_EQ(std::string(data.begin() + 4, data.begin() + 4 + id.size()), id);

  // Unplugged, the file goes; plugged in again, it names a listener again.
  link->Unplug();
  EXPECT_FALSE(std::filesystem::exists(link->TcpPath()));
  link->Replug();
  Fd again(ConnectTcp(link->TcpPath()));
  ASSERT_GE(again.get(), 0);
  EXPECT_FALSE(FramedMessage(again.get()).empty());
}

TEST(AdapterLink, StreamSocketCarriesBytesAndSurvivesUnplug) {
  sim::TempDir dir;
  sim::Instrument inst(Bare(8));
  auto link = sim::Serve(inst, sim::LinkKind::D2xx, dir.Path(), "Adapter A");
  EXPECT_EQ(link->Path(), dir.Path() + "/Adapter A.sock");
  const std::string id = inst.Identification();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Fd c(Connect(link->Path(), SOCK_STREAM));
    ASSERT_GE(c.get(), 0);
    ASSERT_EQ(::send(c.get(), "V\0", 2, 0), 2);
    EXPECT_EQ(ReadFor(c.get(), id.size()), Bytes(id.begin(), id.end()));
    link->Unplug();
    EXPECT_LT(Connect(link->Path(), SOCK_STREAM), 0);
    link->Replug();
  }
}

TEST(AdapterLink, TrickledAnswerArrivesWhole) {
  sim::TempDir dir;
  sim::Instrument inst(Bare(6));
  auto link = sim::Serve(inst, sim::LinkKind::D2xx, dir.Path());
  inst.SetFaults({.late = 20ms, .gap = 5ms});
  Fd c(Connect(link->Path(), SOCK_STREAM));
  ASSERT_GE(c.get(), 0);
  ASSERT_EQ(::send(c.get(), "I", 1, 0), 1);
  EXPECT_EQ(ReadFor(c.get(), 7).size(), 7u);
  // Each byte went out on its own, the gap between them (a lower bound only:
  // a slow machine makes it longer, never shorter).
  std::vector<sim::TraceEntry> out;
  for (auto end = std::chrono::steady_clock::now() + 5s; out.size() < 7 && std::chrono::steady_clock::now() < end;) {
    out.clear();
    for (const auto& e : inst.Trace())
      if (!e.toInstrument) out.push_back(e);
  }
  ASSERT_EQ(out.size(), 7u);
  for (size_t i = 1; i < out.size(); ++i) EXPECT_GE(out[i].when - out[i - 1].when, 5ms);
}

}  // namespace
