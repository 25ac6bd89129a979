// What only the TCP form of the virtual devices has: the port file, the
// length before each message, both forms side by side in one folder.
#include <algorithm>
#include <fstream>

#include "BridgeFixture.h"

namespace {

using TcpForm = BridgeTest;

// The port in a device's file, as the test device wrote it.
std::string PortOf(const TestDevice& device) {
  std::ifstream in(device.Path());
  std::string port;
  in >> port;
  return port;
}

struct PortFileCase {
  const char* what;
  std::string text;  // "PORT" stands for the device's port
  bool retained;
};

class PortFile : public BridgeTest, public ::testing::WithParamInterface<PortFileCase> {};

TEST_P(PortFile, HoldsTheDecimalPortAndAtMostALineEnd) {
  const TestDevice& device = AddDevice("a.tcp", InfoText());
  std::string text = GetParam().text;
  if (const size_t at = text.find("PORT"); at != std::string::npos) text.replace(at, 4, PortOf(device));
  std::ofstream(dir.File("b.tcp")) << text;
  EXPECT_EQ(HID_FindDevices(), GetParam().retained ? 2 : 1);
  if (!GetParam().retained) {
    EXPECT_NE(LastError.find(dir.File("b.tcp")), std::string::npos) << LastError;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PortFile,
    ::testing::Values(PortFileCase{"digits", "PORT", true}, PortFileCase{"line_end", "PORT\n", true},
                      PortFileCase{"crlf", "PORT\r\n", true}, PortFileCase{"empty", "", false},
                      PortFileCase{"two_line_ends", "PORT\n\n", false}, PortFileCase{"blank_before", " PORT", false},
                      PortFileCase{"text_after", "PORT x", false}, PortFileCase{"zero", "0", false},
                      PortFileCase{"beyond_65535", "65536", false}, PortFileCase{"signed", "+PORT", false},
                      PortFileCase{"hexadecimal", "0x1F90", false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(TcpForm, APortNobodyListensOnIsSkipped) {
  std::string port;
  {
    const TestDevice gone(dir.File("gone.tcp"), InfoText());
    port = PortOf(gone);
  }
  std::ofstream(dir.File("gone.tcp")) << port << "\n";
  EXPECT_EQ(HID_FindDevices(), 0);
  EXPECT_NE(LastError.find("gone.tcp: connect"), std::string::npos) << LastError;
}

TEST_F(TcpForm, BothFormsSideBySideInNameOrder) {
  AddDevice("c.tcp", InfoText());
  AddDevice("b.sock", InfoText());
  AddDevice("a.tcp", InfoText());
  EXPECT_EQ(HID_FindDevices(), 3);
  EXPECT_EQ(DeviceTable[0]->path, dir.File("a.tcp"));
  EXPECT_EQ(DeviceTable[1]->path, dir.File("b.sock"));
  EXPECT_EQ(DeviceTable[2]->path, dir.File("c.tcp"));
}

TEST_F(TcpForm, AMessageInPiecesIsOneReportAndALongOneFailsWithoutLosingTheStream) {
  AddDevice("a.tcp", InfoText(), [](DeviceConnection& c) {
    Bytes report = MakeReport(0x42, {1, 2, 3});
    // The length word and the report in three pieces, some time apart.
    Bytes framed(2 + report.size());
    framed[0] = static_cast<uint8_t>(report.size());
    std::copy(report.begin(), report.end(), framed.begin() + 2);
    c.Send(Bytes(100, 0x33));  // longer than 64: refused whole
    c.SendPieces({Bytes(framed.begin(), framed.begin() + 1), Bytes(framed.begin() + 1, framed.begin() + 30),
                  Bytes(framed.begin() + 30, framed.end())});
    // Half a message, then the end of the connection.
    c.SendPieces({Bytes{64, 0, 0, 7}});
    c.Close();
  });
  ASSERT_EQ(HID_FindDevices(), 1);
  ASSERT_EQ(HID_Open(0), 1);
  unsigned char buffer[64];
  unsigned long done = 0;
  EXPECT_EQ(HID_Read(buffer, 64, &done), 0);
  ASSERT_EQ(HID_Read(buffer, 64, &done), 1);
  EXPECT_EQ(done, 64u);
  EXPECT_EQ(Bytes(buffer, buffer + 64), MakeReport(0x42, {1, 2, 3}));
  EXPECT_EQ(HID_Read(buffer, 64, &done), 0);
  EXPECT_EQ(done, 0u);
}

}  // namespace
