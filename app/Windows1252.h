// The window's 8-bit code page, Windows-1252, and its table to Unicode.
//
// Display-form lines and the language file are Windows-1252 bytes; the window
// shows Unicode and the command-line tool speaks UTF-8. The five bytes that
// Windows-1252 leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the
// C1 control of the same number, as the system's own conversion does, so every
// byte survives the way to Unicode and back. A character that has no
// Windows-1252 byte becomes '?'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr uint8_t UnmappedCharacter = '?';

char32_t Cp1252ToUnicode(uint8_t byte);
// '?' for a character without a Windows-1252 byte.
uint8_t UnicodeToCp1252(char32_t ch);

std::u32string Cp1252ToUtf32(std::string_view bytes);
std::string Utf32ToCp1252(std::u32string_view text);

std::string Cp1252ToUtf8(std::string_view bytes);
// Malformed UTF-8 (a stray or cut sequence, an overlong form, a surrogate)
// gives one '?' for each broken sequence.
std::string Utf8ToCp1252(std::string_view text);
