// The vendor's adapter driver library on Windows, ftd2xx.dll, loaded by its
// file name and bound with GetProcAddress.
#include <windows.h>

#include "D2xx.h"

namespace d2xx {

const char* const LibraryName = "ftd2xx.dll";
constexpr const wchar_t* WideLibraryName = L"ftd2xx.dll";

namespace {

void* Lookup(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace

bool BindLibrary() {
  // Kept for the life of the process once every function is bound: the
  // driver keeps its own adapter state. A library without all of them is
  // freed again, and the next attempt looks for it anew.
  // Looked for in the program's folder and the system's folders, where the
  // driver installs it; never in the working folder, where any file of that
  // name would be taken for the driver.
  HMODULE l = LoadLibraryExW(WideLibraryName, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!l) return false;
  if (!BindDriverFunctions(Lookup, l)) {
    FreeLibrary(l);
    return false;
  }
  return true;
}

}  // namespace d2xx
