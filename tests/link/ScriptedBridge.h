// What the scripted bridge library (a stand-in for libhidbridge.so in the
// tests) answers and what it saw. The test reaches it through Script_State.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct ScriptedBridgeState {
  // Script
  std::vector<std::string> devices;   // full names of the devices present
  // The devices present at the first searches, one list per search in turn;
  // once they are used up, `devices`.
  std::vector<std::vector<std::string>> searches;
  int openResult = 1;                 // what HID_Open returns
  std::vector<uint8_t> reply;         // written to GetData's reply buffer
  int getDataResult = 0;              // what GetData returns
  int writeDataResult = 3;            // what WriteData returns
  // Seen
  std::vector<std::string> table;     // the device table, ten slots at most; "" = a slot whose record
                                      // was released or whose device has gone
  int findCalls = 0;
  std::vector<std::string> calls;     // "UnInit", "Init", "FindDevices" in the order they came
  int openedIndex = -1;
  int closeCalls = 0;
  std::vector<std::array<uint8_t, 64>> requests;  // every request report
  unsigned long lastTimeout = 0;
  std::vector<uint8_t> lastBlock;     // the data block of the last WriteData
  int lastFlags = -1;
};

using ScriptStateFunction = ScriptedBridgeState* (*)();
