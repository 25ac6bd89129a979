/*
 * Holds the per-type tables from which the memory image, the version answer and the HID name are
 * built. Each lookup goes through CheckType first, so a type outside 1 to 10 raises before it can
 * reach the switch or index the texts.
 */
#include "Models.h"

#include <stdexcept>

namespace sim {

void CheckType(int type) {
  if (type < 1 || type > 10) throw std::invalid_argument("instrument type " + std::to_string(type) + " is not 1 to 10");
}

Geometry GeometryOf(int type) {
  CheckType(type);
  Geometry g;
  g.secondAddress = 0x0600;
  g.secondLength = 16;
  // Types 1 to 3 leave the line fields at 0, so a loop over lineCount does nothing for them. For
  // the others the lines must fit into the area: type 6 uses 33 + 8 * 24 = 225 of its 232 bytes.
  switch (type) {
    case 1: case 2: case 3:  // a clock record, no address lines
      g.areaAddress = 0x0400; g.areaLength = 32; break;
    case 4: case 5:          // three lines of 21 behind a 33-byte record
      g.areaAddress = 0x0400; g.areaLength = 100; g.lineOffset = 33; g.lineStride = 21; g.lineCount = 3; break;
    case 6: case 7:
      g.areaAddress = 0x0400; g.areaLength = 232; g.lineOffset = 33; g.lineStride = 24; g.lineCount = 8; break;
    case 8:
      g.areaAddress = 0x0400; g.areaLength = 232; g.lineOffset = 34; g.lineStride = 24; g.lineCount = 8; break;
    case 9:                  // the 256-byte image of "READ_001"
      g.areaAddress = 0; g.areaLength = 256; g.lineOffset = 23; g.lineStride = 24; g.lineCount = 8;
      g.secondAddress = 0; g.secondLength = 0; break;
    case 10:                 // the 192 bytes of "READ_012"
      g.areaAddress = 0; g.areaLength = 192; g.lineOffset = 0; g.lineStride = 24; g.lineCount = 8;
      g.secondAddress = 0; g.secondLength = 0; break;
  }
  return g;
}

std::string DefaultIdentification(int type) {
  CheckType(type);
  // The empty entry at index 0 lets the type serve as the index unchanged.
  static const char* const texts[] = {
      "",
      "GAC 3150 V1.20\r\n", "GAC 3250 V1.20\r\n", "GAC 3350 V1.20\r\n", "GAC 3450 V2.10\r\n",
      "GAC 34QX V2.10\r\n", "Kalmitron V4.10\r\n", "Kalmitron V5.00\r\n", "Tessavinor V3.02\r\n",
      "VR_2000 V1.04\r\n",  "KVA-2000 V1.00\r\n",
  };
  return texts[type];
}

std::string HidFullName(int type) {
  // The line end is cut off, so type 6 gives "KalmitronVA Kalmitron V4.10".
  std::string id = DefaultIdentification(type);
  while (!id.empty() && (id.back() == '\r' || id.back() == '\n')) id.pop_back();
  return "KalmitronVA " + id;
}

}  // namespace sim
