// The USB serial adapter driver on Windows: ftd2xx.dll, loaded by its file
// name and bound with GetProcAddress.
#include <windows.h>

#include <array>

#include "D2xx.h"

namespace d2xx {

const char* const LibraryName = "ftd2xx.dll";

Status (*ListDevices)(void*, void*, Dword) = nullptr;
Status (*OpenEx)(void*, Dword, Handle*) = nullptr;
Status (*SetBaudRate)(Handle, Dword) = nullptr;
Status (*SetTimeouts)(Handle, Dword, Dword) = nullptr;
Status (*SetDataCharacteristics)(Handle, uint8_t, uint8_t, uint8_t) = nullptr;
Status (*SetFlowControl)(Handle, uint16_t, uint8_t, uint8_t) = nullptr;
Status (*Close)(Handle) = nullptr;
Status (*GetQueueStatus)(Handle, Dword*) = nullptr;
Status (*Read)(Handle, void*, Dword, Dword*) = nullptr;
Status (*Write)(Handle, const void*, Dword, Dword*) = nullptr;
Status (*Purge)(Handle, Dword) = nullptr;

namespace {

template <typename F>
bool Bind(HMODULE library, const char* name, F& target) {
  target = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  return target != nullptr;
}

}  // namespace

bool Load() {
  // Kept for the life of the process once every function is bound: the
  // driver keeps its own adapter state. A driver that is missing now may be
  // installed before the next attempt, so a failed load is tried again.
  static bool loaded = false;
  if (loaded) return true;
  HMODULE l = LoadLibraryA(LibraryName);
  if (!l) return false;
  loaded = Bind(l, "FT_ListDevices", ListDevices) & Bind(l, "FT_OpenEx", OpenEx) &
           Bind(l, "FT_SetBaudRate", SetBaudRate) & Bind(l, "FT_SetTimeouts", SetTimeouts) &
           Bind(l, "FT_SetDataCharacteristics", SetDataCharacteristics) &
           Bind(l, "FT_SetFlowControl", SetFlowControl) & Bind(l, "FT_Close", Close) &
           Bind(l, "FT_GetQueueStatus", GetQueueStatus) & Bind(l, "FT_Read", Read) &
           Bind(l, "FT_Write", Write) & Bind(l, "FT_Purge", Purge);
  if (!loaded) FreeLibrary(l);
  return loaded;
}

std::optional<std::string> DescriptionAt(Dword index) {
  // Room for the longest description the driver gives, with its zero.
  std::array<char, 256> buffer{};
  // By index, the driver takes the index itself in place of the first pointer.
  if (ListDevices(reinterpret_cast<void*>(static_cast<uintptr_t>(index)), buffer.data(), ListByIndexDescription) != Ok)
    return std::nullopt;
  buffer.back() = '\0';
  return std::string(buffer.data());
}

}  // namespace d2xx
