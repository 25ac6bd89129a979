#include "D2xx.h"

#include <array>

#include <dlfcn.h>


namespace d2xx {

const char* const LibraryName = "libftd2xx.so";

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
bool Bind(void* library, const char* name, F& target) {
  target = reinterpret_cast<F>(dlsym(library, name));
  return target != nullptr;
}

bool LoadOnce() {
  // Loaded for the life of the process and never unloaded: the driver keeps
  // its own adapter state, and unloading it during exit would pull its code
  // from under a close still to come.
  void* l = dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!l) return false;
  bool all = Bind(l, "FT_ListDevices", ListDevices) & Bind(l, "FT_OpenEx", OpenEx) &
             Bind(l, "FT_SetBaudRate", SetBaudRate) & Bind(l, "FT_SetTimeouts", SetTimeouts) &
             Bind(l, "FT_SetDataCharacteristics", SetDataCharacteristics) &
             Bind(l, "FT_SetFlowControl", SetFlowControl) & Bind(l, "FT_Close", Close) &
             Bind(l, "FT_GetQueueStatus", GetQueueStatus) & Bind(l, "FT_Read", Read) &
             Bind(l, "FT_Write", Write) & Bind(l, "FT_Purge", Purge);
  return all;
}

}  // namespace

bool Load() {
  static const bool loaded = LoadOnce();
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
