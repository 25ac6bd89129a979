// The firmware settings against a settings text written out by hand, so that
// neither the reader nor the writer of the answer tables is checked by the
// other alone.
#include <gtest/gtest.h>

#include <string>

#include "Firmware.h"
#include "IniFile.h"

namespace {

// Answer byte c + 1 for challenge c (0xFF answered by 0x00), two hex digits
// each, the answer to challenge 0x00 first; row A in lower case.
const std::string HandWritten =
    "0102030405060708090A0B0C0D0E0F10"
    "1112131415161718191A1B1C1D1E1F20"
    "2122232425262728292A2B2C2D2E2F30"
    "3132333435363738393A3B3C3D3E3F40"
    "4142434445464748494A4B4C4D4E4F50"
    "5152535455565758595A5B5C5D5E5F60"
    "6162636465666768696A6B6C6D6E6F70"
    "7172737475767778797A7B7C7D7E7F80"
    "8182838485868788898A8B8C8D8E8F90"
    "9192939495969798999A9B9C9D9E9FA0"
    "a1a2a3a4a5a6a7a8a9aaabacadaeafb0"
    "B1B2B3B4B5B6B7B8B9BABBBCBDBEBFC0"
    "C1C2C3C4C5C6C7C8C9CACBCCCDCECFD0"
    "D1D2D3D4D5D6D7D8D9DADBDCDDDEDFE0"
    "E1E2E3E4E5E6E7E8E9EAEBECEDEEEFF0"
    "F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF00";

TEST(FirmwareSettings, AnswerTableReadsTwoDigitsAChallengeHighDigitFirst) {
  IniFile ini;
  ini.Parse("[Firmware]\nHandshakeAnswer1=" + HandWritten + "\n");
  const auto table = ReadAnswerTable(ini, HandshakeAnswer1Key);
  ASSERT_TRUE(table);
  const std::pair<uint8_t, uint8_t> answers[] = {
      {0x00, 0x01}, {0x01, 0x02}, {0x0F, 0x10}, {0x1E, 0x1F}, {0x42, 0x43},
      {0xA0, 0xA1}, {0xAE, 0xAF}, {0xC7, 0xC8}, {0xFE, 0xFF}, {0xFF, 0x00}};
  for (const auto& [challenge, answer] : answers)
    EXPECT_EQ((*table)[challenge], answer) << "challenge " << int(challenge);
}

TEST(FirmwareSettings, AnswerTableTextIsTheSameTableInUpperCase) {
  std::string upper = HandWritten;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(AnswerTableText([](uint8_t c) { return static_cast<uint8_t>(c + 1); }), upper);
}

}  // namespace
