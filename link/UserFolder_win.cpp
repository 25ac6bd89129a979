/*
 * Finds a user's folder: a non-empty environment variable wins, else the shell is asked; the path
 * stays empty if that fails.
 */
#include "UserFolder_win.h"

#include <cstdlib>

std::string UserFolder(const char* variable, const KNOWNFOLDERID& folder) {
  if (const char* set = std::getenv(variable); set && *set) return set;
  wchar_t* wide = nullptr;
  std::string path;
  if (SUCCEEDED(SHGetKnownFolderPath(folder, KF_FLAG_DEFAULT, nullptr, &wide)) && wide) {
    // In the code page of the narrow file calls that open it.
    const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    // n counts the closing zero, so 1 means an empty path.
    if (n > 1) {
      path.resize(static_cast<size_t>(n));
      WideCharToMultiByte(CP_ACP, 0, wide, -1, path.data(), n, nullptr, nullptr);
      path.resize(static_cast<size_t>(n - 1));
    }
  }
  CoTaskMemFree(wide);
  return path;
}
