/*
 * Gives a protocol test its own surroundings: SetUp resets the link state, writes a settings file
 * into a temporary folder and steers ports and drivers there through environment variables, which
 * TearDown clears again. A test then maps a device and opens it with OpenAs. Meanwhile the log
 * observer stores the log lines and merges two sources into one scan order: the "opening COM"
 * lines and the call record of the fake USB driver.
 */
#include "ProtocolFixture.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Firmware.h"
#include "GacCommand.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "ModelFamily.h"

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lw-protocol-XXXXXX").string();
  // mkdtemp replaces the Xs in place, so it needs the string's own writable buffer.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// The cast keeps the low eight bits: a challenge of 0x40 gives 64 * 7 + 3 = 451, which becomes
// 0xC3. The second rule gives 0x1B for the same challenge, so swapped answers show.
uint8_t TestAnswer1(uint8_t c) { return static_cast<uint8_t>(c * 7 + 3); }
uint8_t TestAnswer2(uint8_t c) { return static_cast<uint8_t>((c ^ 0x5A) + 1); }

void SetType(uint8_t type) {
  InstrumentType = type;
  InstrumentTypeMask = TypeBit(type);
  SwapWords = type == 7 || type == 8;
}

void ProtocolTest::SetUp() {
  ResetLink();
  ResetGacState();
  if (!SerialPort) LinkStartup();
  ReplyTimeout = 200;
  LogObserver = [this](int32_t level, const std::string& text) {
    log_.emplace_back(level, text);
    int n = 0;
    if (level == 3 && std::sscanf(text.c_str(), "opening COM %d", &n) == 1) {
      // USB attempts write no line that is matched here, so those made since the last COM port are
      // added first, ahead of n.
      NoteUsbAttempts();
      order_.push_back(n);
    }
  };
  settings_ = dir_.File("linewright.conf");
  setenv("LINEWRIGHT_CONFIG", settings_.c_str(), 1);
  WriteSettings();
  // Nothing of this machine takes part: no COM port device, no adapter, no
  // HID device but those a test serves.
  for (int n = 1; n <= 16; ++n) MapCom(n, dir_.File("absent-COM" + std::to_string(n)));
  std::filesystem::create_directory(dir_.File("none"));
  setenv("FAKE_FTD2XX_DIR", dir_.File("none").c_str(), 1);
  setenv("HIDBRIDGE_VIRTUAL_DIR", dir_.File("none").c_str(), 1);
  calls_ = dir_.File("ftd2xx-calls");
  setenv("FAKE_FTD2XX_CALLS", calls_.c_str(), 1);
}

void ProtocolTest::TearDown() {
  CloseLink();
  ResetLink();
  ResetGacState();
  for (int n : mapped_) unsetenv(("LINEWRIGHT_COM" + std::to_string(n)).c_str());
  for (const char* v : {"LINEWRIGHT_CONFIG", "FAKE_FTD2XX_DIR", "HIDBRIDGE_VIRTUAL_DIR", "FAKE_FTD2XX_CALLS"}) unsetenv(v);
}

// The file is truncated, so a later call replaces the settings as a whole. A key named in both
// arguments is left out, as omit is checked first.
void ProtocolTest::WriteSettings(const std::string& omit, std::pair<std::string, std::string> override) {
  std::vector<std::pair<std::string, std::string>> keys{
      {HandshakeAnswer1Key, AnswerTableText(TestAnswer1)},
      {HandshakeAnswer2Key, AnswerTableText(TestAnswer2)},
      {SaveConfirmByteKey, std::to_string(TestSaveConfirm)},
  };
  std::ofstream out(settings_, std::ios::trunc);
  out << "[" << FirmwareSection << "]\n";
  for (auto& [key, value] : keys) {
    if (key == omit) continue;
    out << key << "=" << (key == override.first ? override.second : value) << "\n";
  }
}

void ProtocolTest::MapCom(int n, const std::string& device) {
  setenv(("LINEWRIGHT_COM" + std::to_string(n)).c_str(), device.c_str(), 1);
  mapped_.push_back(n);
}

void ProtocolTest::OpenAs(int n, const std::string& device, uint8_t type) {
  MapCom(n, device);
  // A failed ASSERT returns from OpenAs alone, before the type is set; the calling test carries
  // on.
  ASSERT_TRUE(OpenLink(n)) << device;
  SetType(type);
}

std::vector<std::string> ProtocolTest::LogLines(int level) const {
  std::vector<std::string> lines;
  for (auto& [l, text] : log_)
    if (l == level) lines.push_back(text);
  return lines;
}

// Counts the listings in the whole record again and adds a 0 for those beyond usbSeen_: with 1
// seen and 2 in the file, one 0 is added. A record that does not exist yet counts as none.
void ProtocolTest::NoteUsbAttempts() {
  std::ifstream in(calls_);
  size_t listings = 0;
  for (std::string line; std::getline(in, line);) listings += line == "FT_ListDevices count";
  for (; usbSeen_ < listings; ++usbSeen_) order_.push_back(0);
}

std::vector<int> ProtocolTest::ScanOrder() {
  NoteUsbAttempts();
  return order_;
}
