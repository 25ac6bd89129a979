// The language file "adress.ini": section "Sprache", one key per localised
// text (1 to 15, 50 the window title, 100 and 102 to 104 the message texts),
// values in Windows-1252. No toolkit: FormModel applies it for both windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IniFile;

inline constexpr const char* LanguageSection = "Sprache";
inline constexpr const char* LanguageFileName = "adress.ini";

// Where the installed program keeps the language files it ships, beside its
// own folder: <program folder>/../share/linewright/<language>/adress.ini; on
// Windows under it: <program folder>\share\linewright\<language>\adress.ini.
inline constexpr const char* SharedLanguageFolder = "../share/linewright";
inline constexpr const char* WindowsLanguageFolder = "share/linewright";

// The language file of the program: "adress.ini" in the program's folder;
// when there is none, the shipped file of the first of the user's languages
// ("de-DE", "de", ... as the system lists them) that has one. When neither
// exists, the path in the program's folder, which then holds no file. Paths
// in UTF-8; sharedFolder is relative to the program's folder.
std::string FindLanguageFile(const std::string& programFolder, const std::vector<std::string>& languages,
                             const char* sharedFolder = SharedLanguageFolder);

// The value of the key as UTF-8, or the fallback when the file, the section
// or the key is missing. A present key with an empty value gives "".
std::string LanguageLookup(const IniFile& file, int32_t key, const std::string& fallback);
