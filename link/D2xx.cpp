/*
 * Holds the one set of function pointers through which adapters are reached, and switches that set
 * between two backends. Load must succeed before a pointer is called, since they all start null. A
 * library bind goes through BindDriverFunctions, which publishes its results only when complete;
 * Load then keeps a copy, so a later switch by UseKernelDriver can be undone without another
 * lookup. Bound is updated with each switch, so callers can tell whose functions they are calling.
 */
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
std::vector<std::string> OpenRefusals;

namespace {

// The library's eleven functions, once it has been bound.
struct Functions {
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
};
// Empty until the first successful library bind and not cleared afterwards; Load takes a filled
// value as proof that the library is still loaded.
std::optional<Functions> LibraryFunctions;

Functions BoundFunctions() {
  // Filled by position, so this order must match the fields of Functions. SetBaudRate and Purge
  // share one type: swapping them would still compile.
  return {ListDevices, OpenEx, SetBaudRate, SetTimeouts, SetDataCharacteristics, SetFlowControl,
          Close,       GetQueueStatus, Read, Write, Purge};
}

void BindFunctions(const Functions& f) {
  ListDevices = f.listDevices;
  OpenEx = f.openEx;
  SetBaudRate = f.setBaudRate;
  SetTimeouts = f.setTimeouts;
  SetDataCharacteristics = f.setDataCharacteristics;
  SetFlowControl = f.setFlowControl;
  Close = f.close;
  GetQueueStatus = f.getQueueStatus;
  Read = f.read;
  Write = f.write;
  Purge = f.purge;
}

}  // namespace

bool Load() {
  // Called only while no adapter is open (OpenLink closes its link first),
  // so switching backends here never strands a handle.
  if (LibraryFunctions) {
    BindFunctions(*LibraryFunctions);
    Bound = Backend::Library;
  } else if (BindLibrary()) {
    // Copied right after the bind, while the pointers still hold the library's functions;
    // UseKernelDriver overwrites them.
    LibraryFunctions = BoundFunctions();
    Bound = Backend::Library;
  } else if (BindKernelDriver()) {
    Bound = Backend::KernelDriver;
  } else {
    Bound = Backend::None;
  }
  return Bound != Backend::None;
}

bool UseKernelDriver() {
  // On failure the pointers and Bound stay as they were, so a bound library remains usable.
  if (!BindKernelDriver()) return false;
  Bound = Backend::KernelDriver;
  return true;
}

namespace {

template <typename F>
bool Find(void* (*lookup)(void*, const char*), void* library, const char* name, F& target) {
  // Written even when the lookup gives null, so the target should be a scratch field, not a live
  // pointer.
  target = reinterpret_cast<F>(lookup(library, name));
  return target != nullptr;
}

}  // namespace

bool BindDriverFunctions(void* (*lookup)(void* library, const char* name), void* library) {
  Functions f{};
  const auto find = [&](const char* name, auto& target) { return Find(lookup, library, name, target); };
  // The single & runs all eleven lookups even after a miss; one false makes the whole result
  // false.
  const bool all = find("FT_ListDevices", f.listDevices) & find("FT_OpenEx", f.openEx) &
                   find("FT_SetBaudRate", f.setBaudRate) & find("FT_SetTimeouts", f.setTimeouts) &
                   find("FT_SetDataCharacteristics", f.setDataCharacteristics) &
                   find("FT_SetFlowControl", f.setFlowControl) & find("FT_Close", f.close) &
                   find("FT_GetQueueStatus", f.getQueueStatus) & find("FT_Read", f.read) &
                   find("FT_Write", f.write) & find("FT_Purge", f.purge);
  if (!all) return false;
  BindFunctions(f);
  return true;
}

std::optional<std::string> DescriptionAt(Dword index) {
  // Room for the longest description a driver gives, with its zero.
  std::array<char, 256> buffer{};
  // By index, the driver takes the index itself in place of the first pointer.
  if (ListDevices(reinterpret_cast<void*>(static_cast<uintptr_t>(index)), buffer.data(), ListByIndexDescription) != Ok)
    return std::nullopt;
  // Ends the text inside the buffer even if all 256 bytes were filled, leaving at most 255
  // characters.
  buffer.back() = '\0';
  return std::string(buffer.data());
}

}  // namespace d2xx
