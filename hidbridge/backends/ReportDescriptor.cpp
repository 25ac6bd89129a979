// Items of a report descriptor (HID 1.11, section 6.2.2):
//   short item: @0 prefix: bits 0-1 size code (0, 1, 2 or 4 data bytes for
//               codes 0-3), bits 2-3 type (0 main, 1 global, 2 local),
//               bits 4-7 tag; @1.. the data, low byte first
//   long item:  @0 0xFE, @1 data size, @2 long item tag, @3.. the data
// Only the items that decide a collection's usage are looked at; every
// other item is passed over by its size.
#include "ReportDescriptor.h"

namespace {

constexpr uint8_t LongItemPrefix = 0xFE;
constexpr size_t LongItemHeader = 3;

enum ItemType : uint8_t { Main = 0, Global = 1, Local = 2 };

// Tags of the items that matter here.
constexpr uint8_t MainCollection = 0xA;
constexpr uint8_t MainEndCollection = 0xC;
constexpr uint8_t GlobalUsagePage = 0x0;
constexpr uint8_t GlobalPush = 0xA;
constexpr uint8_t GlobalPop = 0xB;
constexpr uint8_t LocalUsage = 0x0;

}  // namespace

std::optional<std::vector<TopLevelCollection>> TopLevelCollections(const uint8_t* descriptor, size_t size) {
  std::vector<TopLevelCollection> collections;
  // Global state: the usage page, and the pages that Push has kept.
  uint16_t usagePage = 0;
  std::vector<uint16_t> pushed;
  // Local state, cleared by every main item: the first usage since then.
  // A four-byte usage carries its own page in its high half.
  bool hasUsage = false, usageHasPage = false;
  uint32_t usage = 0;
  size_t depth = 0;

  size_t at = 0;
  while (at < size) {
    const uint8_t prefix = descriptor[at];
    if (prefix == LongItemPrefix) {
      if (size - at < LongItemHeader || size - at - LongItemHeader < descriptor[at + 1]) return std::nullopt;
      at += LongItemHeader + descriptor[at + 1];
      continue;
    }
    const size_t length = (prefix & 3) == 3 ? 4 : prefix & 3;
    if (size - at - 1 < length) return std::nullopt;
    uint32_t data = 0;
    for (size_t k = length; k > 0; --k) data = data << 8 | descriptor[at + k];
    const uint8_t type = prefix >> 2 & 3, tag = prefix >> 4;
    at += 1 + length;

    if (type == Global) {
      if (tag == GlobalUsagePage) {
        usagePage = static_cast<uint16_t>(data);
      } else if (tag == GlobalPush) {
        pushed.push_back(usagePage);
      } else if (tag == GlobalPop) {
        if (pushed.empty()) return std::nullopt;
        usagePage = pushed.back();
        pushed.pop_back();
      }
    } else if (type == Local) {
      if (tag == LocalUsage && !hasUsage) {
        hasUsage = true;
        usage = data;
        usageHasPage = length == 4;
      }
    } else if (type == Main) {
      if (tag == MainCollection) {
        if (depth++ == 0) {
          collections.push_back({usageHasPage ? static_cast<uint16_t>(usage >> 16) : usagePage,
                                 static_cast<uint16_t>(usage)});
        }
      } else if (tag == MainEndCollection) {
        if (depth == 0) return std::nullopt;
        --depth;
      }
      hasUsage = usageHasPage = false;
      usage = 0;
    }
  }
  if (depth != 0) return std::nullopt;
  return collections;
}
