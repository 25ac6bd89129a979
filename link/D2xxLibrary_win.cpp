// The vendor's adapter driver library on Windows, ftd2xx.dll, loaded by its
// file name and bound with GetProcAddress.
#include <windows.h>

#include "D2xx.h"

namespace d2xx {

const char* const LibraryName = "ftd2xx.dll";

namespace {

template <typename F>
bool Find(HMODULE library, const char* name, F& target) {
  target = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  return target != nullptr;
}

}  // namespace

bool BindLibrary() {
  // Kept for the life of the process once every function is bound: the
  // driver keeps its own adapter state. A library without all of them is
  // freed again, and the next attempt looks for it anew.
  HMODULE l = LoadLibraryA(LibraryName);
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
    FreeLibrary(l);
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
