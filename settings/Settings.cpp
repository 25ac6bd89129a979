/*
 * Builds the settings path from the environment without touching the disk; an empty variable
 * counts the same as an unset one.
 */
#include "Settings.h"

#include <cstdlib>

std::string SettingsPath() {
  if (const char* p = std::getenv("LINEWRIGHT_CONFIG"); p && *p) return p;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/linewright/linewright.conf";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config/linewright/linewright.conf";
}
