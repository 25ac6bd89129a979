// The window's texts between the program's byte strings and the UTF-16 of
// the Win32 calls: Windows-1252 through the program's own table
// (Windows1252.h), UTF-8 (Utf16_win.h, shared with the link and the files)
// and the system's 8-bit code page through the system's conversions.
#pragma once

#include <string>
#include <string_view>

#include "Utf16_win.h"

std::wstring WideFromCp1252(std::string_view bytes);
// A character without a Windows-1252 byte becomes '?'.
std::string Cp1252FromWide(std::wstring_view text);
// File names for the file calls of the "A" kind.
std::string AnsiFromWide(std::wstring_view text);
std::wstring WideFromAnsi(std::string_view text);
