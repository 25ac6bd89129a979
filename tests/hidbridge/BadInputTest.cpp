// Devices and folders that misbehave: each ends in the failure result, never
// in a crash or a wait beyond the read limit per report.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>

#include "BridgeFixture.h"

namespace {

class BadInput : public BridgeTest {
 protected:
  // A device that takes reports and sends none, naming this read limit (0:
  // none), found and open; then one read of it, and how long the read took.
  std::chrono::steady_clock::duration ReadOfASilentDevice(int readLimitMs) {
    AddDevice("a.sock", InfoText(0xFF00, 1, 64, "KalmitronVA test", readLimitMs), [](DeviceConnection& c) {
      while (c.Receive()) {
      }
    });
    EXPECT_EQ(HID_FindDevices(), 1);
    EXPECT_EQ(HID_Open(0), 1);
    unsigned char buffer[64];
    unsigned long done = 7;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HID_Read(buffer, 64, &done), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(done, 0u);
    return took;
  }
};

struct InfoCase {
  const char* what;
  std::string info;
  bool retained;
};

class Info : public BridgeTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(Info, AMalformedInfoMessageSkipsTheDevice) {
  AddDevice("a.sock", GetParam().info);
  EXPECT_EQ(HID_FindDevices(), GetParam().retained ? 1 : 0);
  if (!GetParam().retained) {
    EXPECT_NE(LastError.find(dir.File("a.sock")), std::string::npos) << LastError;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Info,
    ::testing::Values(
        InfoCase{"complete", InfoText(), true},
        InfoCase{"crlf_and_unknown_keys", "vendor=x\r\nusage_page=65280\r\nusage=1\r\ninput_report_length=64\r\n", true},
        InfoCase{"no_read_limit", InfoText(0xFF00, 1, 64, "x", 0), true},
        InfoCase{"read_limit_of_the_library", InfoText(0xFF00, 1, 64, "x", 2000), true},
        InfoCase{"zero_read_limit", InfoText(0xFF00, 1, 64, "x", 0) + "read_limit_ms=0\n", false},
        InfoCase{"read_limit_beyond_the_library", InfoText(0xFF00, 1, 64, "x", 2001), false},
        InfoCase{"empty", "", false},
        InfoCase{"no_lines_of_keys", "hello device", false},
        InfoCase{"no_usage", "usage_page=0xFF00\ninput_report_length=64\n", false},
        InfoCase{"no_report_length", "usage_page=0xFF00\nusage=1\n", false},
        InfoCase{"bad_number", "usage_page=0xFG00\nusage=1\ninput_report_length=64\n", false},
        InfoCase{"number_too_large", "usage_page=0x1FF00\nusage=1\ninput_report_length=64\n", false},
        InfoCase{"empty_number", "usage_page=\nusage=1\ninput_report_length=64\n", false},
        InfoCase{"zero_report_length", "usage_page=0xFF00\nusage=1\ninput_report_length=0\n", false},
        InfoCase{"binary", std::string("\0\xFF\x01=\n\0", 6), false},
        InfoCase{"too_long", InfoText() + std::string(5000, 'x'), false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(BadInput, ADeviceWithoutInfoIsSkipped) {
  AddDevice("a.sock", std::nullopt);
  AddDevice("b.sock", InfoText());
  EXPECT_EQ(HID_FindDevices(), 1);
  EXPECT_EQ(DeviceTable[0]->path, dir.File("b.sock"));
}

TEST_F(BadInput, EntriesThatAreNoDevicesAreSkipped) {
  std::ofstream(dir.File("file.sock")) << "not a socket";
  ASSERT_EQ(::mkdir(dir.File("folder.sock").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(dir.File("fifo.sock").c_str(), 0600), 0);
  // A socket nobody listens on any more.
  {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, dir.File("stale.sock").c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  // A stream socket, not a packet one.
  const int stream = ::socket(AF_UNIX, SOCK_STREAM, 0);
  {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, dir.File("stream.sock").c_str());
    ASSERT_EQ(::bind(stream, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(stream, 4), 0);
  }
  AddDevice("zz.sock", InfoText());
  AddDevice("device.socket", InfoText());  // not named *.sock
  EXPECT_EQ(HID_FindDevices(), 1);
  EXPECT_EQ(DeviceTable[0]->path, dir.File("zz.sock"));
  ::close(stream);
}

TEST_F(BadInput, ADeviceGoneBeforeOpenGivesZero) {
  AddDevice("a.sock", InfoText());
  ASSERT_EQ(HID_FindDevices(), 1);
  devices.clear();
  EXPECT_EQ(HID_Open(0), 0);
  EXPECT_EQ(CurrentDevice, nullptr);
  EXPECT_NE(LastError.find("connect"), std::string::npos) << LastError;
  char name[64];
  EXPECT_EQ(HID_GetName(0, name, 10), 0);
  EXPECT_EQ(HID_GetFullName(0, name, 64), 0);
}

struct ReadCase {
  const char* what;
  size_t size;           // of the report the device sends
  unsigned long length;  // what the caller passes
  bool read;             // HID_Read succeeds, delivering the whole report
};

class RawRead : public BridgeTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(RawRead, WritesOnlyTheReportItDelivers) {
  const ReadCase& c = GetParam();
  const size_t size = c.size;
  Bytes report(size);
  for (size_t i = 0; i < size; ++i) report[i] = static_cast<uint8_t>(i + 1);
  AddDevice("a.sock", InfoText(), [report](DeviceConnection& conn) {
    conn.Send(report);
    conn.Send(MakeReport(0x77));
    while (conn.Receive()) {
    }
  });
  ASSERT_EQ(HID_FindDevices(), 1);
  ASSERT_EQ(HID_Open(0), 1);
  unsigned char buffer[120];
  std::memset(buffer, 0xAA, sizeof buffer);
  unsigned long done = 99;
  EXPECT_EQ(HID_Read(buffer, c.length, &done), c.read ? 1 : 0);
  EXPECT_EQ(done, c.read ? size : 0u);
  const size_t written = c.read ? size : 0;
  EXPECT_EQ(Bytes(buffer, buffer + written), Bytes(report.begin(), report.begin() + written));
  EXPECT_TRUE(std::all_of(buffer + written, std::end(buffer), [](auto b) { return b == 0xAA; }))
      << "nothing written beyond the report";
  if (c.length < 64) {
    // Refused before reading, as the system refuses a buffer too small: the
    // report is still there.
    ASSERT_EQ(HID_Read(buffer, 64, &done), 1);
    EXPECT_EQ(Bytes(buffer, buffer + done), report);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RawRead,
                         ::testing::Values(ReadCase{"short", 10, 64, true}, ReadCase{"one_byte", 1, 64, true},
                                           ReadCase{"exact", 64, 64, true},
                                           ReadCase{"into_a_larger_buffer", 64, 100, true},
                                           ReadCase{"long", 100, 64, false},
                                           ReadCase{"buffer_below_the_report_length", 64, 63, false},
                                           ReadCase{"zero_length", 64, 0, false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(BadInput, ShortDataReportsStillCarryAReplyLongOnesFail) {
  for (size_t size : {size_t{10}, size_t{100}}) {
    ResetBridgeState();
    devices.clear();
    Instrument& instrument = instruments.emplace_back();
    instrument.reportSize = size;
    instrument.replies["READ_012"] = ReplyStream(53);
    AddDevice("a.sock", InfoText(), instrument.Handler());
    ASSERT_EQ(HID_FindDevices(), 1);
    ASSERT_EQ(HID_Open(0), 1);
    std::vector<unsigned char> reply(15810 + 1, 0x5A);
    Bytes request = RequestReport("READ_012");
    if (size > 64) {
      // As the system's read fails for a report longer than its buffer.
      EXPECT_EQ(GetData(request.data(), reply.data(), 10), 0);
      continue;
    }
    EXPECT_EQ(GetData(request.data(), reply.data(), 10), 63) << size;
    // No byte of the report before a short one stays behind it.
    const Bytes stream = ReplyStream(53);
    for (size_t i = 0; i < 124; ++i) {
      const size_t inReport = 2 + i % 62;
      const uint8_t expected = inReport >= size ? 0 : i < stream.size() ? stream[i] : 0xEE;
      ASSERT_EQ(reply[i], expected) << "size " << size << " byte " << i;
    }
    EXPECT_EQ(reply[124], 0x5A);
  }
}

TEST_F(BadInput, ADeviceClosingInTheMiddleFailsTheExchange) {
  Instrument& instrument = OpenInstrument();
  instrument.replies["READ_012"] = ReplyStream(300);  // five data reports
  instrument.closeAfterDataReports = 2;
  std::vector<unsigned char> reply(15810);
  Bytes request = RequestReport("READ_012");
  EXPECT_EQ(GetData(request.data(), reply.data(), 2000), 0);
  // Gone for good: writes fail too.
  EXPECT_EQ(TestFunction(1), 0);
  EXPECT_EQ(GetData(request.data(), reply.data(), 2000), 0);
}

TEST_F(BadInput, ADeviceClosingAfterTheLastAcknowledgementKeepsTheReply) {
  Instrument& instrument = OpenInstrument();
  instrument.replies["READ_012"] = ReplyStream(100);
  instrument.closeAfterLastAck = true;
  std::vector<unsigned char> reply(15810);
  Bytes request = RequestReport("READ_012");
  EXPECT_EQ(GetData(request.data(), reply.data(), 2000), 110);
}

// The library's own 2 s, measured here once: every other test's devices name
// a shorter limit. (The wait is counted in whole milliseconds of the poll: a
// little slack.)
TEST_F(BadInput, ASilentDeviceFailsAfterTheReadLimit) {
  EXPECT_GE(ReadOfASilentDevice(0), std::chrono::milliseconds(ReadLimitMs - 20));
  std::vector<unsigned char> reply(15810);
  Bytes request = RequestReport("READ_012");
  // A large budget does not matter: one read that sees nothing ends it.
  EXPECT_EQ(GetData(request.data(), reply.data(), 2000), 0);
  char name[64];
  EXPECT_EQ(HID_GetFullName(0, name, 64), 0);
  EXPECT_EQ(CurrentDevice, nullptr);
}

TEST_F(BadInput, ASilentDeviceThatNamesAShorterReadLimitFailsSooner) {
  const auto took = ReadOfASilentDevice(100);
  EXPECT_GE(took, std::chrono::milliseconds(80));
  EXPECT_LT(took, std::chrono::milliseconds(ReadLimitMs));
}

TEST_F(BadInput, APathTooLongForASocketAddressIsSkipped) {
  // A folder path beyond a socket address: the device cannot be reached.
  std::string deep = dir.Path();
  while (deep.size() < 120) {
    deep += "/dddddddddddddddddddd";
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  }
  std::ofstream(deep + "/x.sock") << "";
  ::setenv("HIDBRIDGE_VIRTUAL_DIR", deep.c_str(), 1);
  EXPECT_EQ(HID_FindDevices(), 0);
  EXPECT_NE(LastError.find("too long"), std::string::npos) << LastError;
}

}  // namespace
