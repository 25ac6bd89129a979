#include "D2xx.h"

#include <array>

namespace d2xx {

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

Backend Bound = Backend::None;

bool Load() {
  if (Bound == Backend::Library) return true;
  // Called only while no adapter is open (OpenLink closes its link first),
  // so switching backends here never strands a handle.
  if (BindLibrary())
    Bound = Backend::Library;
  else if (BindKernelDriver())
    Bound = Backend::KernelDriver;
  else
    Bound = Backend::None;
  return Bound != Backend::None;
}

namespace {

template <typename F>
bool Find(void* (*lookup)(void*, const char*), void* library, const char* name, F& target) {
  target = reinterpret_cast<F>(lookup(library, name));
  return target != nullptr;
}

}  // namespace

bool BindDriverFunctions(void* (*lookup)(void* library, const char* name), void* library) {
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
  const auto find = [&](const char* name, auto& target) { return Find(lookup, library, name, target); };
  const bool all = find("FT_ListDevices", listDevices) & find("FT_OpenEx", openEx) &
                   find("FT_SetBaudRate", setBaudRate) & find("FT_SetTimeouts", setTimeouts) &
                   find("FT_SetDataCharacteristics", setDataCharacteristics) &
                   find("FT_SetFlowControl", setFlowControl) & find("FT_Close", close) &
                   find("FT_GetQueueStatus", getQueueStatus) & find("FT_Read", read) &
                   find("FT_Write", write) & find("FT_Purge", purge);
  if (!all) return false;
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

std::optional<std::string> DescriptionAt(Dword index) {
  // Room for the longest description a driver gives, with its zero.
  std::array<char, 256> buffer{};
  // By index, the driver takes the index itself in place of the first pointer.
  if (ListDevices(reinterpret_cast<void*>(static_cast<uintptr_t>(index)), buffer.data(), ListByIndexDescription) != Ok)
    return std::nullopt;
  buffer.back() = '\0';
  return std::string(buffer.data());
}

}  // namespace d2xx
