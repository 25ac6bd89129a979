// The model families and where each model keeps its address lines.
//
// Three families speak to the instruments, each by a handful of routines:
// byte commands (types 1 to 8, ByteProtocol and GacCommand), named
// transfers over a byte link (type 9) and named transfers over the HID
// bridge (type 10). A row of the geometry table names the family of its
// types; the worker takes the row once per connect and calls the family's
// routines without asking which family it has. A new model is a row of the
// model table (Identification.h) and of the geometry table, and at most a new
// family.
//
// The routines work on MemoryImage (GacCommand.h). Protocol failures are
// results; errors of the link (and a malformed firmware setting) pass to the
// caller.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "Identification.h"  // TypeBit

// Named commands of types 9 and 10.
inline constexpr const char* ReadImage9 = "READ_001";    // type 9: the memory image
inline constexpr const char* WriteImage9 = "WRITE_001";  // type 9: an image frame follows
inline constexpr const char* ReadImage10 = "READ_012";   // type 10: the memory image
inline constexpr const char* WriteImage10 = "WRITE_012"; // type 10: the named write of the image
inline constexpr const char* SaveImage = "WRITE";        // types 9, 10: store what was written
inline constexpr const char* Acknowledge = "ACK";        // the instrument took it
inline constexpr const char* Refusal = "NAK";            // the instrument refused it
inline constexpr uint16_t HidWriteTimeout = 20;          // read budget of the named write
inline constexpr uint16_t HidWriteFlags = 0;
inline constexpr uint16_t HidDataNotSent = 1;            // the named write's result: a data report failed
// Wait between the data and the save step of the named families.
inline constexpr std::chrono::milliseconds SaveDelay{200};

struct LineGeometry;

// What a write sends: the new lines and where the area lies in MemoryImage.
struct AreaWrite {
  const uint8_t* lines;
  size_t lineBytes;  // of the buffer behind lines
  uint16_t offset;
  uint16_t length;
};
// What a write has to show on its way (the bridge's results): the text, and
// whether it goes after what was shown before.
using WriteReport = std::function<void(const std::string& text, bool append)>;

// One family's routines. `count` is what the connect's named read brought
// (0 for byte commands); the worker keeps it between the calls.
struct FamilyRoutines {
  // The connect's read of the address memory into MemoryImage. False (with
  // a level 1 line) when it ends before the lines do; a named read sets count.
  bool (*takeOver)(const LineGeometry& geometry, uint16_t& count);
  // The read just before a write, into MemoryImage: "" or why it failed.
  std::string (*readBeforeWrite)(const LineGeometry& geometry, uint16_t count);
  // Sends the area (the named families send the image of readBeforeWrite
  // with the lines in it) and has it stored: "" or why not.
  std::string (*write)(const AreaWrite& area, uint16_t count, const WriteReport& report);
  // The read-back into MemoryImage: true when it brought the image.
  bool (*readBack)(const LineGeometry& geometry, uint16_t count);
  // A named transfer on this family's link (NamedTransfer.h).
  int32_t (*namedTransfer)(uint8_t* buffer, int32_t capacity, const std::string& name);
};
extern const FamilyRoutines ByteCommands;  // types 1 to 8, and no type yet
extern const FamilyRoutines NamedOverCom;  // type 9
extern const FamilyRoutines NamedOverHid;  // type 10

// Where the address lines lie, by the bit of the instrument type, and the
// family that reaches them. Searched in order; the first row whose bits meet
// InstrumentTypeMask decides, the last row (bits 0) matches every other type.
struct LineGeometry {
  uint16_t typeBits;
  const FamilyRoutines* family;
  uint16_t areaOffset;  // in MemoryImage
  uint16_t areaLength;
  uint16_t lineStride;  // 0: LineStride keeps its value
  // The named read that fills MemoryImage, and its capacity; nullptr: the
  // byte protocol's G_GetUhr fills it.
  const char* readName;
  int32_t readCapacity;
  // Bytes the named read may fall short of areaOffset + areaLength and
  // still hold every line: type 10's bridge offers one byte less than the
  // reply's length.
  int32_t shortBy = 0;
};
inline constexpr LineGeometry GeometryTable[] = {
    {0x0060, &ByteCommands, 33, 192, 24, nullptr, 0},          // types 6, 7
    {0x0018, &ByteCommands, 33, 63, 21, nullptr, 0},           // types 4, 5: three lines
    {0x0080, &ByteCommands, 34, 192, 24, nullptr, 0},          // type 8
    {0x0100, &NamedOverCom, 23, 192, 24, ReadImage9, 256},     // type 9
    {0x0200, &NamedOverHid, 0, 192, 24, ReadImage10, 192, 1},  // type 10
    {0x0000, &ByteCommands, 0, 0, 0, nullptr, 0},              // types 1 to 3: no address area
};
const LineGeometry& GeometryFor(uint16_t typeMask);
// Pages 4 to 8 are shown exactly when the mask has neither of these bits.
inline constexpr uint16_t ThreeLineTypeBits = 0x0018;
bool ShowsAllPages(uint16_t typeMask);
// The typing limit of the new line for a stride: stride - 1; 0 (no stride) gives none (-1).
int32_t TypingLimit(uint16_t stride);

// The named transfer of InstrumentType's family: sends the name and stores
// at most capacity bytes of the answer in the buffer. Returns the number
// stored (0 when nothing came); the caller judges.
int32_t NamedTransfer(uint8_t* buffer, int32_t capacity, const std::string& name);
