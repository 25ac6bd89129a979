// The serial-port component on the Win32 comm API, against simulated
// instruments that the harness serves on pseudo-terminals and links as COM
// ports of the Wine prefix (LINEWRIGHT_TEST_COM_SIMS="5:6,6:9": COM5 has a
// type 6, COM6 a type 9). COM7 is never linked.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ComPort.h"
#include "FineTimer.h"
#include "GacCommand.h"
#include "Identification.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "Transport.h"

using namespace std::chrono_literals;

namespace {

struct SimPort {
  int port;
  int type;
};

std::vector<SimPort> SimPorts() {
  std::vector<SimPort> ports;
  const char* text = std::getenv("LINEWRIGHT_TEST_COM_SIMS");
  std::istringstream in(text ? text : "");
  for (std::string item; std::getline(in, item, ',');) {
    const size_t colon = item.find(':');
    if (colon != std::string::npos) ports.push_back({std::stoi(item.substr(0, colon)), std::stoi(item.substr(colon + 1))});
  }
  return ports;
}

// The identification text of each type as the simulator sends it, without its line end.
std::string IdOf(int type) {
  switch (type) {
    case 6: return "Kalmitron V4.10";
    case 9: return "VR_2000 V1.04";
    default: return "";
  }
}

constexpr int NeverLinkedPort = 7;

class ComLink : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLink();
    ResetGacState();
    if (!SerialPort) LinkStartup();
    ReplyTimeout = 200;
  }
  void TearDown() override {
    CloseLink();
    ResetLink();
  }
  // The simulated instrument of this type, or a skip when the harness serves none.
  static SimPort Sim(int type) {
    for (const SimPort& p : SimPorts())
      if (p.type == type) return p;
    return {0, type};
  }
};

TEST_F(ComLink, EachSimulatedModelIsIdentifiedThroughItsComPort) {
  const std::vector<SimPort> ports = SimPorts();
  if (ports.empty()) GTEST_SKIP() << "no simulated instrument on a COM port (run through scripts/windows-test.sh)";
  for (const SimPort& p : ports) {
    SCOPED_TRACE("COM" + std::to_string(p.port));
    ASSERT_TRUE(OpenLink(p.port)) << ComOpenErrors[p.port];
    EXPECT_EQ(ActivePort, p.port);
    ASSERT_TRUE(CheckVersion());
    EXPECT_EQ(InstrumentType, p.type);
    EXPECT_EQ(IdString.substr(0, IdString.find_first_of("\r\n")), IdOf(p.type));
    CloseLink();
    EXPECT_FALSE(SerialPort->Connected());
  }
}

// The 1 ms timer resolution is held exactly while a link is open: a port
// that does not open leaves it as it was.
TEST_F(ComLink, TheFineTimerIsHeldWhileALinkIsOpen) {
  const SimPort sim = Sim(6);
  if (sim.port == 0) GTEST_SKIP() << "no simulated type 6 on a COM port";
  EXPECT_FALSE(FineTimerHeld());
  EXPECT_FALSE(OpenLink(NeverLinkedPort));
  EXPECT_FALSE(FineTimerHeld());
  ASSERT_TRUE(OpenLink(sim.port));
  EXPECT_TRUE(FineTimerHeld());
  // Opening another closes the first.
  EXPECT_FALSE(OpenLink(NeverLinkedPort));
  EXPECT_FALSE(FineTimerHeld());
  ASSERT_TRUE(OpenLink(sim.port));
  CloseLink();
  EXPECT_FALSE(FineTimerHeld());
}

TEST_F(ComLink, TheByteProtocolReadsTheAddressArea) {
  const SimPort sim = Sim(6);
  if (sim.port == 0) GTEST_SKIP() << "no simulated type 6 on a COM port";
  ASSERT_TRUE(OpenLink(sim.port));
  ASSERT_TRUE(CheckVersion());
  // Checksummed reads: the address block, then the area it names.
  ASSERT_TRUE(GacCommand(G_GetEEPUhrAdr));
  ASSERT_TRUE(GacCommand(G_GetUhr));
  const std::string first(reinterpret_cast<const char*>(MemoryImage.data()));
  EXPECT_NE(first.find("Line 1 type 6"), std::string::npos) << first;
}

TEST_F(ComLink, WaitingBytesAreCountedAndPurged) {
  const SimPort sim = Sim(6);
  if (sim.port == 0) GTEST_SKIP() << "no simulated type 6 on a COM port";
  ASSERT_TRUE(OpenLink(sim.port));
  // The version command; its answer waits in the input queue.
  ASSERT_EQ(SendText(std::string("V\0", 2)), 2);
  int32_t waiting = 0;
  for (auto until = std::chrono::steady_clock::now() + 3s; waiting == 0 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(20ms);
    waiting = LinkInputCount();
  }
  EXPECT_GT(waiting, 0);
  std::this_thread::sleep_for(200ms);
  PurgeLink();
  EXPECT_EQ(LinkInputCount(), 0);
  uint8_t byte = 0;
  EXPECT_EQ(ReadBytes(&byte, 1), 0);
}

TEST_F(ComLink, APortThatDoesNotExistFailsWithTheSystemsReason) {
  TComPort port;
  port.Port = "COM" + std::to_string(NeverLinkedPort);
  try {
    port.Open();
    FAIL() << "opened " << port.Port;
  } catch (const EComPort& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("COM7 (\\\\.\\COM7) does not exist: ", 0), 0u) << text;
    // The system's own words follow, not a bare number.
    EXPECT_GT(text.size(), std::string("COM7 (\\\\.\\COM7) does not exist: ").size() + 5) << text;
  }
  EXPECT_FALSE(port.Connected());

  EXPECT_FALSE(OpenLink(NeverLinkedPort));
  EXPECT_EQ(ActivePort, -1);
  EXPECT_FALSE(SerialPort->Connected());
  EXPECT_NE(ComOpenErrors[NeverLinkedPort].find("does not exist"), std::string::npos);
}

TEST_F(ComLink, AFileNamedAsTheDeviceIsNoSerialPort) {
  const std::string file = (std::filesystem::temp_directory_path() / "lw-not-a-port.txt").string();
  std::ofstream(file) << "x";
  _putenv_s("LINEWRIGHT_COM8", file.c_str());
  TComPort port;
  port.Port = "COM8";
  try {
    port.Open();
    FAIL() << "opened " << file;
  } catch (const EComPort& e) {
    EXPECT_NE(std::string(e.what()).find("is not a serial port"), std::string::npos) << e.what();
  }
  _putenv_s("LINEWRIGHT_COM8", "");
  std::filesystem::remove(file);
}

TEST_F(ComLink, ANameThatIsNoComPortIsRefused) {
  TComPort port;
  port.Port = "LPT1";
  EXPECT_THROW(port.Open(), EComPort);
  EXPECT_THROW(port.InputCount(), EComPort);  // and a closed port raises, never crashes
}

}  // namespace
