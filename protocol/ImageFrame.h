// The frame in which the named-transfer instruments take a memory image:
// type 9 after "WRITE_001" on its byte link, type 10 as the data block of
// the bridge's named write. One layout, count + 10 bytes:
//
//   offset     width  content
//   0          2      count, high byte first (see below)
//   2          count  the image bytes
//   2+count    4      sum of the image bytes, unsigned 32 bits, least significant byte first
//   6+count    4      0x00
//
// The order of the count differs in one respect: the byte link's frame
// keeps it high byte first whatever the instrument's word order, the
// bridge's data block puts it into the instrument's word order (WordOrder:
// high byte first unless SwapWords). Every instrument that speaks named
// transfers keeps words high byte first, so the two frames are the same
// bytes on every model the program knows.
#pragma once

#include <cstdint>
#include <vector>

enum class FrameCountOrder {
  HighByteFirst,  // fixed: the byte link's image frame
  WordOrder,      // the instrument's word order: the bridge's data block
};

// The frame for count bytes of data (nullptr only with count 0).
std::vector<uint8_t> BuildImageFrame(const uint8_t* data, uint16_t count, FrameCountOrder order);
