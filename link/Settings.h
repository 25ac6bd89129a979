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
