// The checksum of the byte-command protocol: the sum of the data bytes modulo
// 256. The one helper for it; the simulator uses it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <numeric>

inline uint8_t ByteSum(const uint8_t* data, size_t n) {
  return static_cast<uint8_t>(std::accumulate(data, data + n, 0u));
}
