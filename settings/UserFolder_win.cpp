/*
 * Looks a folder up in the environment first, then asks the shell.
 */
#include "UserFolder_win.h"

#include "Utf16_win.h"

std::string UserFolder(const char* variable, const KNOWNFOLDERID& folder) {
  if (std::string set = EnvironmentUtf8(variable); !set.empty()) return set;
  wchar_t* wide = nullptr;
  std::string path;
  if (SUCCEEDED(SHGetKnownFolderPath(folder, KF_FLAG_DEFAULT, nullptr, &wide)) && wide) path = Utf8FromWide(wide);
  // Needed even after a failed call; null is accepted.
  CoTaskMemFree(wide);
  return path;
}
