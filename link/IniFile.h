// The one INI reader of the program: the language file and the settings file.
//
// Usual INI text: [section] headers, key=value lines, ';' or '#' comment lines.
// Section and key names match without regard to (ASCII) case; values are taken
// without surrounding blanks. Bytes are kept as they are (8-bit text,
// Windows-1252 for the language file). Lines that are neither are ignored.
#pragma once

#include <map>
#include <optional>
#include <string>

class IniFile {
 public:
  // False when the file cannot be read; the object is then empty.
  bool Load(const std::string& path);
  void Parse(const std::string& text);

  std::optional<std::string> Value(const std::string& section, const std::string& key) const;
  std::string Value(const std::string& section, const std::string& key, const std::string& fallback) const;

 private:
  std::map<std::string, std::map<std::string, std::string>> sections_;  // lower-case names
};
