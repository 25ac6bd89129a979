#include "ImageFrame.h"

#include <algorithm>
#include <numeric>

#include "LinkState.h"

std::vector<uint8_t> BuildImageFrame(const uint8_t* data, uint16_t count, FrameCountOrder order) {
  std::vector<uint8_t> frame(size_t{count} + 10, 0);
  // @0, 2 bytes: the count; WordOrder gives the value whose low byte goes first.
  const uint16_t word = order == FrameCountOrder::WordOrder
                            ? WordOrder(count)
                            : static_cast<uint16_t>((count >> 8) | (count << 8));
  frame[0] = static_cast<uint8_t>(word & 0xFF);
  frame[1] = static_cast<uint8_t>(word >> 8);
  // @2, count bytes: the data.
  if (count > 0) std::copy(data, data + count, frame.begin() + 2);
  // @2+count, 4 bytes: their sum, least significant byte first; @6+count, 4 bytes: zeros.
  const uint32_t sum = std::accumulate(frame.begin() + 2, frame.begin() + 2 + count, uint32_t{0});
  for (int i = 0; i < 4; ++i) frame[size_t{count} + 2 + i] = static_cast<uint8_t>(sum >> (8 * i));
  return frame;
}
