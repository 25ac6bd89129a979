// Loading the bridge library on Windows: hidbridge.dll from the program's
// own folder, never from the working folder or the search path, so no other
// file of that name can stand in for it.
#include <windows.h>

#include <string>

#include "Bridge.h"
#include "Utf16_win.h"

const char* const BridgeLibraryName = "hidbridge.dll";

void* LoadBridgeLibrary() {
  // Kept loaded, with its device table, until the process ends.
  static HMODULE library = nullptr;
  if (library) return library;
  const std::string folder = ProgramFolderUtf8();
  if (folder.empty()) return nullptr;
  const std::wstring path = WideFromUtf8(folder + BridgeLibraryName);
  // The folder of the library itself is searched for what it loads.
  library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return library;
}
