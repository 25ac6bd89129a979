// The top-level collections of a HID report descriptor, read by a parser of
// our own. On Windows every top-level collection is a device of its own,
// whose capabilities give its usage; hidraw has one node for all of them and
// hidapi lists every collection, nested ones too. This parser gives what
// Windows would list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct TopLevelCollection {
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  bool operator==(const TopLevelCollection&) const = default;
};

// The top-level collection of the instruments: vendor-defined usage page,
// usage 1.
inline constexpr TopLevelCollection InstrumentCollection{0xFF00, 0x0001};

// The collections opened at nesting depth 0, in descriptor order. nullopt
// for a malformed descriptor: an item cut short, an End Collection without
// its Collection, a collection still open at the end, a Pop without a Push.
std::optional<std::vector<TopLevelCollection>> TopLevelCollections(const uint8_t* descriptor, size_t size);
