/*
 * Turns the [Firmware] settings into values for the protocol code, and a challenge rule back into
 * setting text. A missing key gives nullopt while a malformed value throws ESettingError, so
 * callers can tell the two apart. HandshakeTable and SaveConfirmByte call LoadSettings each time
 * and hand the result to the readers.
 */
#include "Firmware.h"

#include <cstdlib>

#include "Settings.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<AnswerTable> ReadAnswerTable(const IniFile& ini, const char* key) {
  auto value = ini.Value(FirmwareSection, key);
  if (!value) return std::nullopt;
  if (value->size() != 512)
    throw ESettingError(std::string("setting [Firmware] ") + key + " must hold 512 hex digits, it holds " +
                        std::to_string(value->size()) + " characters");
  AnswerTable table{};
  for (size_t i = 0; i < 256; ++i) {
    int hi = HexDigit((*value)[2 * i]), lo = HexDigit((*value)[2 * i + 1]);
    // The reported position counts from 1 and names the high digit if both are bad: a bad low
    // digit at i = 3 gives 8.
    if (hi < 0 || lo < 0)
      throw ESettingError(std::string("setting [Firmware] ") + key + " has a character that is no hex digit at position " +
                          std::to_string(hi < 0 ? 2 * i + 1 : 2 * i + 2));
    table[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return table;
}

std::optional<uint8_t> ReadSaveConfirmByte(const IniFile& ini) {
  auto value = ini.Value(FirmwareSection, SaveConfirmByteKey);
  if (!value) return std::nullopt;
  const std::string& v = *value;
  // A bare "0x" is too short to count as hex; it parses as decimal, stops at the x and is refused.
  bool hex = v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
  const char* digits = v.c_str() + (hex ? 2 : 0);
  char* end = nullptr;
  // A leading sign or empty text skips strtol and leaves end null. Base 10 reads "010" as ten, not
  // octal.
  long n = (*digits == '\0' || *digits == '-' || *digits == '+') ? -1 : std::strtol(digits, &end, hex ? 16 : 10);
  if (n < 0 || n > 255 || end == nullptr || *end != '\0')
    throw ESettingError(std::string("setting [Firmware] ") + SaveConfirmByteKey +
                        " must be a number from 0 to 255 (decimal or 0x hex), not \"" + v + "\"");
  return static_cast<uint8_t>(n);
}

std::string AnswerTableText(uint8_t (*rule)(uint8_t challenge)) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(512);
  // An int counter, since a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int c = 0; c < 256; ++c) {
    const uint8_t answer = rule(static_cast<uint8_t>(c));
    text += Digits[answer >> 4];
    text += Digits[answer & 0x0F];
  }
  return text;
}

std::optional<AnswerTable> HandshakeTable(const char* key) { return ReadAnswerTable(LoadSettings(), key); }

std::optional<uint8_t> SaveConfirmByte() { return ReadSaveConfirmByte(LoadSettings()); }
