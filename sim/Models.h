// The ten instrument models as the simulator knows them: where each keeps its
// address lines, what it answers to the version command, and the HID report
// they all speak. The lowest unit of the simulator; every other one reads it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>

namespace sim {

using Report = std::array<uint8_t, 64>;  // one HID report, report number (0) first

constexpr size_t MemorySize = 0x10000;  // every model's memory: 64 KiB

// Where the address lines lie, per model. For types 1 to 8 the area is the one
// the address block announces (read with 'u'); for types 9 and 10 it is the
// image that "READ_001" / "READ_012" return, at instrument address 0.
struct Geometry {
  uint16_t areaAddress = 0;   // instrument memory address of the area
  uint16_t areaLength = 0;    // bytes of the area (address block byte 4; image size)
  uint16_t lineOffset = 0;    // where the lines begin inside the area
  uint16_t lineStride = 0;    // bytes per line slot (24 or 21; 0 = no lines)
  uint16_t lineCount = 0;     // 8, 3 or 0
  uint16_t secondAddress = 0; // the address block's second area (used by nobody)
  uint8_t secondLength = 0;
  uint16_t LinesLength() const { return lineStride * lineCount; }
};
Geometry GeometryOf(int type);

// The identification text a model of this type answers to 'V' 0x00, line end
// included, e.g. "Kalmitron V4.10\r\n" for type 6.
std::string DefaultIdentification(int type);

// The name a HID instrument sends in its idle reports (it contains "KalmitronVA").
std::string HidFullName(int type);

// Raises std::invalid_argument unless the type is 1 to 10.
void CheckType(int type);

// Types 9 and 10 speak named transfers; types 1 to 8 the byte commands.
inline bool NamedTransfers(int type) { return type == 9 || type == 10; }

// The instruments' checksums are sums of the bytes: all 32 bits for the named
// transfers, the low byte for the byte commands.
inline uint32_t Sum32(const uint8_t* p, size_t n) { return std::accumulate(p, p + n, uint32_t{0}); }

}  // namespace sim
