/*
 * Keeps one 64 KiB image per instrument type and mirrors the current type's area to a file. The
 * memory and file methods work on whatever `type` is set at that moment, so changing it selects
 * another image and leaves the earlier one as it was. Bytes are changed in place through Mem();
 * the writer then calls Store(), which starts the busy time and writes the file.
 */
#include "Memories.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace sim {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t>& Memories::Mem() {
  auto it = memories.find(type);
  if (it == memories.end()) it = memories.emplace(type, Fresh(type)).first;
  return it->second;
}

// Even a read may have to create the image, so this casts const away and the map can grow during a
// const call.
const std::vector<uint8_t>& Memories::Mem() const { return const_cast<Memories*>(this)->Mem(); }

std::string Memories::Id() const {
  auto it = identifications.find(type);
  if (it != identifications.end()) return it->second;
  return DefaultIdentification(type);
}

std::vector<uint8_t> Memories::Memory(uint16_t at, size_t n) const {
  const auto& m = Mem();
  // `at` has 16 bits, so at least one byte remains: from 0xFFF0 a request for 32 bytes gives 16.
  n = std::min(n, MemorySize - at);
  return std::vector<uint8_t>(m.begin() + at, m.begin() + at + n);
}

bool Memories::Busy() const { return Clock::now() < busyUntil; }

void Memories::Store() {
  busyUntil = Clock::now() + busyTime;
  ++stored;
  Persist();
}

std::vector<uint8_t> Memories::Fresh(int type) {
  std::vector<uint8_t> m(MemorySize, 0);
  Geometry g = GeometryOf(type);
  // The values stay within 0x30 to 0x6F and repeat after 64 bytes; byte 10 is 0x30 + 70 % 64 =
  // 0x36.
  for (size_t i = 0; i < g.areaLength; ++i) m[g.areaAddress + i] = static_cast<uint8_t>(0x30 + (i * 7) % 64);
  for (int k = 0; k < g.lineCount; ++k) {
    // For type 6 the second line (k = 1) starts at 0x0400 + 33 + 24 = 0x0439.
    size_t at = g.areaAddress + g.lineOffset + k * g.lineStride;
    std::fill_n(m.begin() + at, g.lineStride, 0);
    std::string text = "Line " + std::to_string(k + 1) + " type " + std::to_string(type);
    std::copy(text.begin(), text.end(), m.begin() + at);
  }
  for (uint8_t i = 0; i < g.secondLength; ++i) m[g.secondAddress + i] = i;
  return m;
}

void Memories::LoadFile() {
  if (file.empty() || !std::filesystem::exists(file)) return;
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) throw std::runtime_error("cannot read memory file " + file);
  Geometry g = GeometryOf(type);
  if (bytes.size() != g.areaLength)
    throw std::runtime_error("memory file " + file + " holds " + std::to_string(bytes.size()) +
                             " bytes, the memory area of type " + std::to_string(type) + " has " +
                             std::to_string(g.areaLength));
  // Only a file of exactly the area's length gets here, so the copy cannot run past the area.
  std::copy(bytes.begin(), bytes.end(), Mem().begin() + g.areaAddress);
}

void Memories::Persist() {
  if (file.empty()) return;
  Geometry g = GeometryOf(type);
  std::string temp = file + ".new";
  {
    // The inner block closes the stream, and so flushes it, before the rename puts the new file in
    // place of the old; an error seen here returns before the rename.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Mem().data() + g.areaAddress), g.areaLength);
    if (!out) {
      std::fprintf(stderr, "linewright-sim: cannot write memory file %s\n", temp.c_str());
      return;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) std::fprintf(stderr, "linewright-sim: cannot replace %s: %s\n", file.c_str(), ec.message().c_str());
}

}  // namespace sim
