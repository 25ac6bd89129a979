// The command dispatcher: the numbered instrument commands that the worker
// runs, and the memory description and image they fill.
//
// Every command but G_Connect1 needs an open link and returns false at once
// without one; before a command runs, input still waiting on the link is
// thrown away. Link errors pass to the caller, except inside the connect
// scan, which closes the port and goes on with the next.
#pragma once

#include <array>
#include <cstdint>

// The commands this program issues.
inline constexpr uint8_t G_GetEEPUhrAdr = 4;        // read AddressBlock ('I')
inline constexpr uint8_t G_SichereUhrKomplett = 6;  // make the instrument store, wait until ready
inline constexpr uint8_t G_GetUhr = 7;              // read the area AddressBlock names into MemoryImage
inline constexpr uint8_t G_Connect1 = 9;            // scan the ports, open a link, identify

// The instrument's answer to 'I' (types 1 to 8), kept for the rest of the run.
//   offset  width  content
//   0       2      address of the area G_GetUhr reads (the address lines lie in it), low byte first
//   2       2      address of a second area, unused, low byte first
//   4       1      length of the area G_GetUhr reads
//   5       1      length of the second area, unused
// The two addresses are low byte first on every type; they do not go
// through WordOrder.
extern std::array<uint8_t, 6> AddressBlock;
// The program's copy of the instrument memory area that holds the lines.
extern std::array<uint8_t, 256> MemoryImage;

// The memory address at offset 0 of AddressBlock, and the length at offset 4.
uint16_t AreaAddress();
uint8_t AreaSize();

// Runs the command; true when its exchange succeeded. Unknown numbers: false.
bool GacCommand(uint8_t number);

// Both buffers back to zeros, for tests.
void ResetGacState();
