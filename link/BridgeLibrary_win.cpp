// Loading the bridge library on Windows: hidbridge.dll from the program's
// own folder, never from the working folder or the search path, so no other
// file of that name can stand in for it.
#include <windows.h>

#include <string>

#include "Bridge.h"

const char* const BridgeLibraryName = "hidbridge.dll";

void* LoadBridgeLibrary() {
  // Kept loaded, with its device table, until the process ends.
  static HMODULE library = nullptr;
  if (library) return library;
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return nullptr;
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  path.erase(path.find_last_of(L"\\/") + 1);
  for (const char* c = BridgeLibraryName; *c; ++c) path += static_cast<wchar_t>(*c);
  // The folder of the library itself is searched for what it loads.
  library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return library;
}
