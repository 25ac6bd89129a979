// The vendor's adapter driver library, bound with dlopen and dlsym.
#include <dlfcn.h>

#include "D2xx.h"

namespace d2xx {

const char* const LibraryName = "libftd2xx.so";

namespace {

void* Lookup(void* library, const char* name) { return dlsym(library, name); }

}  // namespace

bool BindLibrary() {
  // Kept for the life of the process and never unloaded: the driver keeps its
  // own adapter state, and unloading it during exit would pull its code from
  // under a close still to come. A failed dlopen leaves nothing behind, so
  // the next attempt looks for the file again.
  void* l = dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!l) return false;
  if (!BindDriverFunctions(Lookup, l)) {
    dlclose(l);
    return false;
  }
  return true;
}

}  // namespace d2xx
