// The settings file on Windows: %LINEWRIGHT_CONFIG%, else
// %APPDATA%\linewright\linewright.conf.
#include <cstdlib>

#include "Settings.h"
#include "UserFolder_win.h"

std::string SettingsPath() {
  if (const char* p = std::getenv("LINEWRIGHT_CONFIG"); p && *p) return p;
  return UserFolder("APPDATA", FOLDERID_RoamingAppData) + "\\linewright\\linewright.conf";
}
