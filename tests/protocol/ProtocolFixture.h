// What the protocol tests share: a temporary folder, a settings file with
// made-up firmware answers that the test and the simulator both read, a
// record of every log line, and a clean link state before and after.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A folder made with mkdtemp, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Made-up handshake rules: no instrument uses them, the simulator is told them.
uint8_t TestAnswer1(uint8_t challenge);
uint8_t TestAnswer2(uint8_t challenge);
inline constexpr uint8_t TestSaveConfirm = 0xA7;

// Sets `InstrumentType`, its mask and the byte order as identification would.
void SetType(uint8_t type);

class ProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the settings file: [Firmware] with the test's tables and byte;
  // `omit` leaves one key out, `override` replaces one key's value.
  void WriteSettings(const std::string& omit = "", std::pair<std::string, std::string> override = {});
  // Points COM n at a device (LINEWRIGHT_COM<n>); remembered and cleared at the end.
  void MapCom(int n, const std::string& device);
  // Opens COM n as the link and gives it the type, as a connect would.
  void OpenAs(int n, const std::string& device, uint8_t type);

  // The log lines of one level seen so far.
  std::vector<std::string> LogLines(int level) const;
  // The ports the connect scan tried, in order: 0 for each attempt on the
  // USB serial driver, n for each "opening COM n".
  std::vector<int> ScanOrder();

  TempDir dir_;
  std::string settings_;
  std::vector<std::pair<int, std::string>> log_;
  std::vector<int> mapped_;

 private:
  void NoteUsbAttempts();
  std::string calls_;   // the fake USB serial driver's call record
  size_t usbSeen_ = 0;  // adapter listings seen in it so far
  std::vector<int> order_;
};
