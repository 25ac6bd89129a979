#include "Allgemein.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstring>

namespace {

// The loader relocates most address entries of a module's dynamic section
// in place; where it did not (a section kept read-only), the entry is still
// relative to the module's load address.
const void* DynamicAddress(const link_map* map, ElfW(Addr) value) {
  if (value < map->l_addr) value += map->l_addr;
  return reinterpret_cast<const void*>(value);
}

// Number of entries in the dynamic symbol table. The table's size is not
// recorded anywhere; the hash tables tell it.
size_t SymbolCount(const uint32_t* sysvHash, const uint32_t* gnuHash) {
  if (sysvHash) return sysvHash[1];  // nbucket, nchain: one chain entry per symbol
  if (!gnuHash) return 0;
  // GNU hash layout: @0 nbuckets, @4 symoffset, @8 bloom words, @12 bloom
  // shift, then the bloom words (one address wide each), the buckets (32-bit
  // index of the first symbol of each chain) and the chains (32-bit hash
  // values, bit 0 set on the last symbol of a chain).
  const uint32_t nbuckets = gnuHash[0];
  const uint32_t symoffset = gnuHash[1];
  const uint32_t bloomWords = gnuHash[2];
  const auto* bloom = reinterpret_cast<const ElfW(Addr)*>(gnuHash + 4);
  const auto* buckets = reinterpret_cast<const uint32_t*>(bloom + bloomWords);
  const uint32_t* chains = buckets + nbuckets;
  uint32_t last = 0;
  for (uint32_t b = 0; b < nbuckets; ++b)
    if (buckets[b] > last) last = buckets[b];
  if (last < symoffset) return symoffset;
  while ((chains[last - symoffset] & 1u) == 0) ++last;
  return size_t{last} + 1;
}

unsigned SymbolType(unsigned char info) {
#if __ELF_NATIVE_CLASS == 64
  return ELF64_ST_TYPE(info);
#else
  return ELF32_ST_TYPE(info);
#endif
}

}  // namespace

void* FindExport(void* module, const char* key) {
  if (!module || !key) return nullptr;
  link_map* map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_ld) return nullptr;

  const ElfW(Sym)* symbols = nullptr;
  const char* strings = nullptr;
  const uint32_t* sysvHash = nullptr;
  const uint32_t* gnuHash = nullptr;
  for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_SYMTAB: symbols = static_cast<const ElfW(Sym)*>(DynamicAddress(map, d->d_un.d_ptr)); break;
      case DT_STRTAB: strings = static_cast<const char*>(DynamicAddress(map, d->d_un.d_ptr)); break;
      case DT_HASH: sysvHash = static_cast<const uint32_t*>(DynamicAddress(map, d->d_un.d_ptr)); break;
      case DT_GNU_HASH: gnuHash = static_cast<const uint32_t*>(DynamicAddress(map, d->d_un.d_ptr)); break;
      default: break;
    }
  }
  if (!symbols || !strings) return nullptr;

  // In table order; a later match replaces an earlier one.
  void* found = nullptr;
  const size_t count = SymbolCount(sysvHash, gnuHash);
  for (size_t i = 0; i < count; ++i) {
    const ElfW(Sym)& s = symbols[i];
    if (SymbolType(s.st_info) != STT_FUNC || s.st_shndx == SHN_UNDEF) continue;
    if (std::strstr(strings + s.st_name, key) == nullptr) continue;
    found = reinterpret_cast<void*>(map->l_addr + s.st_value);
  }
  return found;
}
