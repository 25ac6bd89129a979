/*
 * Keeps unusable start-up files from stopping the program: problems become log lines, and callers
 * get an empty result or a text to show.
 */
#include "StartupFiles.h"

#include "LinkState.h"
#include "RegularFile.h"
#include "Settings.h"

std::optional<std::string> ReadLogoFile(const std::string& path) {
  std::string bytes, why;
  switch (ReadRegularFile(path, bytes, why)) {
    case FileRead::Done:
      return bytes;
    // A missing logo is an ordinary case, so it is not logged.
    case FileRead::Missing:
      return std::nullopt;
    default:
      Log(1, "the logo picture %s is passed over: %s", path.c_str(), why.c_str());
      return std::nullopt;
  }
}

std::string CheckSettingsFileAtStartup() {
  const SettingsFileState settings = CheckSettingsFile();
  if (const std::string warning = settings.Warning(); !warning.empty()) Log(1, "%s", warning.c_str());
  return settings.Error();
}
