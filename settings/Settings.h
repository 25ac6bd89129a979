// The settings file linewright.conf: [Ports] (the device of each COM port) and
// [Firmware] (the instrument firmware's handshake rule and save confirmation).
// All optional. Path: $LINEWRIGHT_CONFIG, else
// $XDG_CONFIG_HOME/linewright/linewright.conf (default ~/.config/...); on
// Windows %APPDATA%\linewright\linewright.conf (Settings_win.cpp).
#pragma once

#include <string>

#include "IniFile.h"

std::string SettingsPath();
// The settings file as it is now on disk (read on every call, so a test or a
// user may change it while the program runs); empty when there is none.
inline IniFile LoadSettings() {
  IniFile ini(IniFile::Comments::AlsoAfterBlank);
  ini.Load(SettingsPath());
  return ini;
}

// The settings file as the programs find it at start-up, said once:
//   state = CheckSettingsFile();
//   state.Error()    "the settings file /x named by LINEWRIGHT_CONFIG does not exist"
//   state.Warning()  "the settings file /x is passed over: this is a named pipe, not a regular file"
//   state.Summary()  "Settings file: /x" or "Settings file: none found; looked for /x"
// A default place that holds no file is no fault: every setting is optional.
struct SettingsFileState {
  std::string path;             // where it was looked for
  bool named = false;           // the path came from LINEWRIGHT_CONFIG
  FileRead found = FileRead::Missing;
  std::string why;              // what kept it from being read

  std::string Error() const;    // "" unless a named file is missing
  std::string Warning() const;  // "" unless a file there is passed over
  std::string Summary() const;
};
SettingsFileState CheckSettingsFile();
