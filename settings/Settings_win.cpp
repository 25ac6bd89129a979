// The settings file on Windows: %LINEWRIGHT_CONFIG%, else
// %APPDATA%\linewright\linewright.conf, in UTF-8.
#include "Settings.h"
#include "UserFolder_win.h"
#include "Utf16_win.h"

std::string SettingsPath() {
  if (std::string p = EnvironmentUtf8("LINEWRIGHT_CONFIG"); !p.empty()) return p;
  return UserFolder("APPDATA", FOLDERID_RoamingAppData) + "\\linewright\\linewright.conf";
}
