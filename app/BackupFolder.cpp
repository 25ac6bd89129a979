// The backups folder on Linux, by the XDG base directory rules.
#include <cstdlib>
#include <filesystem>

#include "Backup.h"

namespace fs = std::filesystem;

std::string BackupFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  fs::path base;
  // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
  if (data && *data && fs::path(data).is_absolute()) {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : ".") / ".local" / "share";
  }
  return (base / "linewright" / "backups").string();
}

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp && fs::path(tmp).is_absolute() ? std::string(tmp) : std::string("/tmp");
}
