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
