// The language file "adress.ini" applied to the Win32 window: section
// "Sprache", one key per localised text (1 to 15, 50 the window title, 100
// and 102 to 104 the message texts), values in Windows-1252.
#pragma once

#include <cstdint>
#include <string>

class IniFile;
class TForm1;

inline constexpr const char* LanguageSection = "Sprache";

// The value of the key as UTF-16, or the fallback when the file, the section
// or the key is missing. A present key with an empty value gives "".
std::wstring LanguageLookup(const IniFile& file, int32_t key, const std::wstring& fallback);

// Applies the file to the window and to MessageTexts. False, and nothing
// changed, when the file cannot be read.
bool ApplyLanguageFile(TForm1& form, const std::string& path);
