// Loading the bridge library on Linux.
#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "Bridge.h"

const char* const BridgeLibraryName = "libhidbridge.so";

// Once loaded, the bridge library stays loaded, with its device table, until
// the process ends; it is never unloaded, not even by static destruction at
// exit, where unloading would drop the table it keeps and leave later
// destructors calling into code that is gone.
void* LoadBridgeLibrary() {
  static void* library = nullptr;
  if (library) return library;
  // Beside the program, then in ../lib/linewright (where the package puts a
  // library that only linewright loads) and ../lib beside it, then the
  // system's usual search by file name; never from the working directory.
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path folder = exe.parent_path();
    for (const auto& candidate : {folder / BridgeLibraryName, folder / ".." / "lib" / "linewright" / BridgeLibraryName,
                                  folder / ".." / "lib" / BridgeLibraryName}) {
      if (!std::filesystem::is_regular_file(candidate, ec)) continue;
      library = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (library) return library;
    }
  }
  library = dlopen(BridgeLibraryName, RTLD_NOW | RTLD_LOCAL);
  return library;
}
