// Paths between the program's UTF-8 and the UTF-16 of the Win32 file calls
// (defined in WholeFile_win.cpp).
#pragma once

#include <string>

std::wstring WidePath(const std::string& utf8);
std::string Utf8Path(const std::wstring& wide);
