// The language file "adress.ini": section "Sprache", one key per localised
// text (1 to 15, 50 the window title, 100 and 102 to 104 the message texts),
// values in Windows-1252.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class IniFile;
class TForm1;

inline constexpr const char* LanguageSection = "Sprache";

// Where the installed program keeps the language files it ships, beside its
// own folder: <program folder>/../share/linewright/<language>/adress.ini.
inline constexpr const char* SharedLanguageFolder = "../share/linewright";

// The language file of the program: "adress.ini" in the program's folder;
// when there is none, the shipped file of the first of the user's languages
// (as QLocale::uiLanguages gives them: "de-DE", "de", ...) that has one.
// When neither exists, the path in the program's folder, which then holds no
// file.
QString FindLanguageFile(const QString& programFolder, const QStringList& languages);

// The value of the key, or the fallback when the file, the section or the key
// is missing. A present key with an empty value gives an empty text.
QString LanguageLookup(const IniFile& file, int32_t key, const QString& fallback);

// Applies the file to the window and to MessageTexts. False, and nothing
// changed, when the file cannot be read.
bool ApplyLanguageFile(TForm1& form, const QString& path);
