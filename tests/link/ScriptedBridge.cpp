// A bridge library with the entry points the program binds, driven by a
// script, plus decoy exports for the symbol search: two functions whose names
// share the key "Alpha", and a variable holding that key.
#include <algorithm>
#include <cstring>

#include "ScriptedBridge.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
ScriptedBridgeState state;
}

EXPORT ScriptedBridgeState* Script_State() { return &state; }

// The table rules of the real library: a search adds what is present to what
// earlier searches left; HID_UnInit releases the records and keeps the count,
// HID_Init empties the table.
EXPORT int HID_Init() {
  state.calls.push_back("Init");
  state.table.clear();
  return 1;
}

EXPORT void HID_UnInit() {
  state.calls.push_back("UnInit");
  std::fill(state.table.begin(), state.table.end(), std::string());
}

EXPORT int HID_FindDevices() {
  state.calls.push_back("FindDevices");
  const size_t search = static_cast<size_t>(state.findCalls++);
  const auto& present = search < state.searches.size() ? state.searches[search] : state.devices;
  // Ten slots: a full table takes nothing more.
  for (const std::string& name : present)
    if (state.table.size() < 10) state.table.push_back(name);
  return static_cast<int>(state.table.size());
}

EXPORT int HID_GetFullName(int index, char* buffer, int length) {
  if (index < 0 || index >= static_cast<int>(state.table.size()) || length > 64) return 0;
  if (state.table[index].empty()) return 0;  // released
  // Report bytes 2-63 of the device's name report, then a zero.
  char name[63] = {};
  std::strncpy(name, state.table[index].c_str(), 62);
  std::memcpy(buffer, name, 63);
  return 1;
}

EXPORT int HID_Open(int index) {
  state.openedIndex = index;
  return state.openResult;
}

EXPORT void HID_Close() { ++state.closeCalls; }

EXPORT int GetData(unsigned char* request, unsigned char* reply, unsigned long timeout) {
  std::array<uint8_t, 64> r;
  std::copy_n(request, 64, r.begin());
  state.requests.push_back(r);
  state.lastTimeout = timeout;
  std::copy(state.reply.begin(), state.reply.end(), reply);
  return state.getDataResult;
}

EXPORT int WriteData(unsigned char* request, unsigned char* data, unsigned long timeout, unsigned char flags) {
  std::array<uint8_t, 64> r;
  std::copy_n(request, 64, r.begin());
  state.requests.push_back(r);
  state.lastTimeout = timeout;
  state.lastFlags = flags;
  // The library reads the block's length word high byte first.
  const size_t length = size_t{data[0]} * 256 + data[1] + 10;
  state.lastBlock.assign(data, data + length);
  return state.writeDataResult;
}

// Decoys for the symbol search.
EXPORT int Probe_Alpha_First() { return 1; }
EXPORT int Probe_Alpha_Second() { return 2; }
extern "C" {
__attribute__((visibility("default"))) int Alpha_Table[4] = {1, 2, 3, 4};
}
