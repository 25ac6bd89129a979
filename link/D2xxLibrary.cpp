// The vendor's adapter driver library, bound with dlopen and dlsym.
#include <dlfcn.h>

#include "D2xx.h"

namespace d2xx {

const char* const LibraryName = "libftd2xx.so";

namespace {

template <typename F>
bool Find(void* library, const char* name, F& target) {
  target = reinterpret_cast<F>(dlsym(library, name));
  return target != nullptr;
}

}  // namespace

bool BindLibrary() {
  // Kept for the life of the process and never unloaded: the driver keeps its
  // own adapter state, and unloading it during exit would pull its code from
  // under a close still to come. A failed dlopen leaves nothing behind, so
  // the next attempt looks for the file again.
  void* l = dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!l) return false;
  decltype(ListDevices) listDevices;
  decltype(OpenEx) openEx;
  decltype(SetBaudRate) setBaudRate;
  decltype(SetTimeouts) setTimeouts;
  decltype(SetDataCharacteristics) setDataCharacteristics;
  decltype(SetFlowControl) setFlowControl;
  decltype(Close) close;
  decltype(GetQueueStatus) getQueueStatus;
  decltype(Read) read;
  decltype(Write) write;
  decltype(Purge) purge;
  const bool all = Find(l, "FT_ListDevices", listDevices) & Find(l, "FT_OpenEx", openEx) &
                   Find(l, "FT_SetBaudRate", setBaudRate) & Find(l, "FT_SetTimeouts", setTimeouts) &
                   Find(l, "FT_SetDataCharacteristics", setDataCharacteristics) &
                   Find(l, "FT_SetFlowControl", setFlowControl) & Find(l, "FT_Close", close) &
                   Find(l, "FT_GetQueueStatus", getQueueStatus) & Find(l, "FT_Read", read) &
                   Find(l, "FT_Write", write) & Find(l, "FT_Purge", purge);
  if (!all) {
    dlclose(l);
    return false;
  }
  ListDevices = listDevices;
  OpenEx = openEx;
  SetBaudRate = setBaudRate;
  SetTimeouts = setTimeouts;
  SetDataCharacteristics = setDataCharacteristics;
  SetFlowControl = setFlowControl;
  Close = close;
  GetQueueStatus = getQueueStatus;
  Read = read;
  Write = write;
  Purge = purge;
  return true;
}

}  // namespace d2xx
