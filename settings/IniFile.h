// The one INI reader of the program: the language file and the settings file.
//
// Usual INI text: [section] headers, key=value lines, ';' or '#' comment lines.
// Section and key names match without regard to (ASCII) case; values are taken
// without surrounding blanks. Bytes are kept as they are (8-bit text,
// Windows-1252 for the language file). Lines that are neither are ignored.
//
// The language file keeps every byte after '=' (a caption may hold ';'). The
// settings file is ours and takes comments behind an entry as well:
//
//   IniFile settings(IniFile::Comments::AlsoAfterBlank);
//   COM1=/dev/ttyUSB0   ; the device of COM 1   ->  "/dev/ttyUSB0"
#pragma once

#include <map>
#include <optional>
#include <string>

#include "RegularFile.h"

class IniFile {
 public:
  enum class Comments {
    WholeLines,      // only lines that begin with ';' or '#'
    AlsoAfterBlank,  // also a ';' or '#' after a blank or tab, to the end of its line
  };
  explicit IniFile(Comments comments = Comments::WholeLines) : comments_(comments) {}

  // False when the file cannot be read; the object is then empty. Only a
  // regular file is read (RegularFile.h): a named pipe, a device or a folder
  // is passed over without being opened.
  bool Load(const std::string& path);
  // The same, with what kept the file from being read in `why`.
  FileRead Load(const std::string& path, std::string& why);
  void Parse(const std::string& text);

  std::optional<std::string> Value(const std::string& section, const std::string& key) const;
  std::string Value(const std::string& section, const std::string& key, const std::string& fallback) const;

 private:
  Comments comments_;
  std::map<std::string, std::map<std::string, std::string>> sections_;  // lower-case names
};
