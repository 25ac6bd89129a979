// FindExport over the export directory of a module loaded by Windows.
#include <windows.h>

#include <cstring>

#include "Allgemein.h"

void* FindExport(void* module, const char* key) {
  if (!module || !key) return nullptr;
  // The module as the loader mapped it: every offset below is relative to
  // its base (a relative virtual address).
  const auto* base = static_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return nullptr;
  if (nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) return nullptr;
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (entry.VirtualAddress == 0 || entry.Size == 0) return nullptr;

  // Export directory: the ordinal base, the name table (one RVA of a name
  // per entry, in the table's own order) and beside it the name-ordinal
  // table (one 16-bit index into the address table per name).
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);

  // In table order; a later match replaces an earlier one.
  void* found = nullptr;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    const char* name = reinterpret_cast<const char*>(base + names[i]);
    if (std::strstr(name, key) == nullptr) continue;
    const DWORD ordinal = exports->Base + ordinals[i];
    // Fetched from the module by its ordinal, so a forwarded export lands
    // where the loader resolves it.
    found = reinterpret_cast<void*>(
        GetProcAddress(static_cast<HMODULE>(module), reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal))));
  }
  return found;
}
