// What the instrument holds: which model it is now, the 64 KiB memory and the
// identification of each model it has been (made on first use, kept when the
// type is swapped), the stores of written data with the busy time after each,
// and the memory file that keeps the area over restarts.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Models.h"

namespace sim {

struct Memories {
  int type = 6;
  std::string file;  // the memory file; empty: none
  std::map<int, std::vector<uint8_t>> memories;  // 64 KiB per type, made on first use
  std::map<int, std::string> identifications;
  std::chrono::milliseconds busyTime{300};
  std::chrono::steady_clock::time_point busyUntil{};
  uint32_t stored = 0;

  std::vector<uint8_t>& Mem();  // of the current type
  const std::vector<uint8_t>& Mem() const;
  std::string Id() const;       // the current type's identification
  // n bytes from `at`, cut at the end of the memory.
  std::vector<uint8_t> Memory(uint16_t at, size_t n) const;

  bool Busy() const;  // the ready probe answers 0x00 now
  // Written data has been stored: the instrument is busy for a while, and
  // the memory file is written anew.
  void Store();

  // The area of the current type from the memory file, when it exists;
  // raises std::runtime_error when it cannot be read or has the wrong size.
  void LoadFile();
  void Persist();

  // A new instrument's memory: a settings record of varied bytes, then its
  // lines "Line k type t", zeros after each line's end.
  static std::vector<uint8_t> Fresh(int type);
};

}  // namespace sim
