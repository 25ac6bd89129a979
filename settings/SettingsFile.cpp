// What the programs say about the settings file, the same on every platform;
// where it lives comes from the platform file (SettingsPath).
#include <cstdlib>

#include "Settings.h"

// Loads the file only to learn the outcome; the parsed entries go away with ini, and LoadSettings
// reads them afresh.
SettingsFileState CheckSettingsFile() {
  SettingsFileState state;
  state.path = SettingsPath();
  const char* named = std::getenv("LINEWRIGHT_CONFIG");
  // An empty variable does not count as named, matching how SettingsPath passes over it.
  state.named = named && *named;
  IniFile ini(IniFile::Comments::AlsoAfterBlank);
  state.found = ini.Load(state.path, state.why);
  return state;
}

std::string SettingsFileState::Error() const {
  if (!named || found != FileRead::Missing) return {};
  return "the settings file " + path + " named by LINEWRIGHT_CONFIG does not exist";
}

// Covers the outcomes that Error leaves out, so at most one of the two has text; a missing default
// file gives neither.
std::string SettingsFileState::Warning() const {
  if (found != FileRead::NotRegular && found != FileRead::Failed) return {};
  return "the settings file " + path + " is passed over: " + why;
}

std::string SettingsFileState::Summary() const {
  switch (found) {
    case FileRead::Done:
      return "Settings file: " + path;
    case FileRead::Missing:
      return named ? "Settings file: " + path + " (LINEWRIGHT_CONFIG) does not exist"
                   : "Settings file: none found; looked for " + path;
    // NotRegular and Failed end here, both with why filled in.
    default:
      return "Settings file: " + path + " passed over (" + why + ")";
  }
}
