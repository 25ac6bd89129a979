// What the instrument firmware requires and the program cannot know by
// itself: the two handshake answers of types 1 to 5 (each a function of the
// challenge byte alone) and the byte that type 8 expects after 'S' before it
// stores. They come from the [Firmware] section of the settings file, never
// from constants here; the simulator reads the same settings.
//
//   HandshakeAnswer1=<512 hex digits>  answer byte 1 for challenge 0x00..0xFF
//   HandshakeAnswer2=<512 hex digits>  answer byte 2, likewise
//   SaveConfirmByte=0x5A               decimal or 0x hex
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "IniFile.h"

// A malformed setting; the text names the key and says what is wrong.
class ESettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* FirmwareSection = "Firmware";
inline constexpr const char* HandshakeAnswer1Key = "HandshakeAnswer1";
inline constexpr const char* HandshakeAnswer2Key = "HandshakeAnswer2";
inline constexpr const char* SaveConfirmByteKey = "SaveConfirmByte";

using AnswerTable = std::array<uint8_t, 256>;

// The table of the key, or nullopt when the key is missing. Raises
// ESettingError when the value is not exactly 512 hex digits.
std::optional<AnswerTable> ReadAnswerTable(const IniFile& ini, const char* key);
// The save confirmation byte, or nullopt when missing. Raises ESettingError
// when the value is no number from 0 to 255.
std::optional<uint8_t> ReadSaveConfirmByte(const IniFile& ini);

// The value of a HandshakeAnswer key for the rule: 512 hex digits, the
// answer to challenge 0x00 first (what ReadAnswerTable reads back).
std::string AnswerTableText(uint8_t (*rule)(uint8_t challenge));

// The same, read from the settings file on disk now.
std::optional<AnswerTable> HandshakeTable(const char* key);
std::optional<uint8_t> SaveConfirmByte();
