#include "ModelFamily.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include "Bridge.h"
#include "ByteProtocol.h"
#include "Commands.h"
#include "GacCommand.h"
#include "ImageFrame.h"
#include "LinkState.h"
#include "NamedTransfer.h"
#include "Transport.h"

namespace {

// What an answer said, for a cause: its bytes in quotes, or that there was none.
std::string Answer(const uint8_t* bytes, int32_t n) {
  if (n <= 0) return "no answer";
  std::string text = "\"";
  for (int32_t i = 0; i < n && i < 20; ++i)
    text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
  return "the answer " + text + "\"";
}

// The lines into MemoryImage at the area's offset (the named families).
void CopyLinesIntoImage(const AreaWrite& area) {
  const size_t offset = std::min<size_t>(area.offset, MemoryImage.size());
  const size_t n = std::min<size_t>({area.length, area.lineBytes, MemoryImage.size() - offset});
  std::copy_n(area.lines, n, MemoryImage.begin() + static_cast<std::ptrdiff_t>(offset));
}

// ---- byte commands

// The count is the named reads' and stays as it was.
bool TakeOverBytes(const LineGeometry& geometry, uint16_t&) {
  if (!GacCommand(G_GetEEPUhrAdr) || !GacCommand(G_GetUhr)) return false;
  // The address block carries no checksum. An area that ends before the
  // lines do would hand over bytes never read from this instrument, and
  // the next write would go to an address it did not announce.
  if (AreaSize() < geometry.areaOffset + geometry.areaLength) {
    Log(1, "the address block announces %u bytes, the lines need %u", AreaSize(),
        geometry.areaOffset + geometry.areaLength);
    return false;
  }
  return true;
}

std::string ReadBytesBeforeWrite(const LineGeometry&, uint16_t) {
  if (!GacCommand(G_GetUhr)) return "the lines the instrument holds could not be read; nothing was written";
  return "";
}

// The address area straight from the lines, then the store.
std::string WriteBytes(const AreaWrite& area, uint16_t, const WriteReport&) {
  const uint16_t address = static_cast<uint16_t>(AreaAddress() + area.offset);
  // A length that does not fit the write's one byte has no instrument; CheckedWrite refuses 0.
  if (area.length == 0) return "this instrument keeps no address lines";
  if (area.length > 0xFF) return "the address area is longer than a write takes";
  if (!CheckedWrite(CmdWriteArea, static_cast<uint8_t>(area.length), area.lines, address))
    return "the instrument did not take the address lines";
  if (!GacCommand(G_SichereUhrKomplett)) return "the instrument did not confirm that it stored the lines";
  return "";
}

bool ReadBytesBack(const LineGeometry&, uint16_t) { return GacCommand(G_GetUhr); }

// ---- named transfers, on either link

using Transfer = int32_t (*)(uint8_t*, int32_t, const std::string&);

// A read that ends before the lines do would show lines cut short, or
// those of an earlier image, as this instrument's: a failed take-over.
template <Transfer transfer>
bool TakeOverNamed(const LineGeometry& geometry, uint16_t& count) {
  count = static_cast<uint16_t>(std::max(transfer(MemoryImage.data(), geometry.readCapacity, geometry.readName), 0));
  const int32_t needed = geometry.areaOffset + geometry.areaLength - geometry.shortBy;
  if (count < needed) {
    Log(1, "%s brought %u bytes, the lines need %d", geometry.readName, count, needed);
    return false;
  }
  return true;
}

// The image read again must be as long as the take-over's. The bridge reads
// as many bytes as the take-over brought, the byte link its whole capacity.
std::string ReadImageBeforeWrite(const LineGeometry& geometry, uint16_t count, int32_t capacity, Transfer transfer) {
  const int32_t n = transfer(MemoryImage.data(), capacity, geometry.readName);
  if (n == count) return "";
  return std::string(geometry.readName) + " brought " + std::to_string(std::max(n, 0)) + " bytes, the take-over " +
         std::to_string(count) + "; nothing was written";
}

std::string ReadBeforeWriteOverLink(const LineGeometry& geometry, uint16_t count) {
  return ReadImageBeforeWrite(geometry, count, geometry.readCapacity, NamedTransferOverLink);
}

std::string ReadBeforeWriteOverHid(const LineGeometry& geometry, uint16_t count) {
  return ReadImageBeforeWrite(geometry, count, count, NamedTransferOverHid);
}

template <Transfer transfer>
bool ReadImageBack(const LineGeometry& geometry, uint16_t count) {
  return transfer(MemoryImage.data(), geometry.readCapacity, geometry.readName) == count;
}

// A named transfer into a 20-byte reply that must be exactly "ACK"; "" or the cause.
std::string AnsweredAck(const char* name) {
  uint8_t reply[20]{};
  const int32_t n = NamedTransferOverLink(reply, sizeof reply, name);
  if (n == static_cast<int32_t>(std::strlen(Acknowledge)) && std::memcmp(reply, Acknowledge, n) == 0) return "";
  return std::string(name) + " was not acknowledged: " + Answer(reply, n);
}

// Type 9, after the image was read: the new lines in it, then the image frame and the save.
std::string WriteOverLink(const AreaWrite& area, uint16_t count, const WriteReport&) {
  CopyLinesIntoImage(area);
  if (std::string cause = AnsweredAck(WriteImage9); !cause.empty()) return cause;
  const uint16_t n = std::min<uint16_t>(count, static_cast<uint16_t>(MemoryImage.size()));
  const std::vector<uint8_t> frame = BuildImageFrame(MemoryImage.data(), n, FrameCountOrder::HighByteFirst);
  // The instrument judges the frame; what SendBytes counts is not looked at.
  SendBytes(frame.data(), static_cast<int32_t>(frame.size()));
  std::this_thread::sleep_for(SaveDelay);
  return AnsweredAck(SaveImage);
}

std::string Formatted(const char* format, unsigned value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Type 10, after the image was read: the new lines in it, the named write, then the save.
std::string WriteOverHid(const AreaWrite& area, uint16_t, const WriteReport& report) {
  CopyLinesIntoImage(area);
  uint16_t r = HidWriteNamed(WriteImage10, BuildImageFrame(MemoryImage.data(), area.length, FrameCountOrder::WordOrder),
                             HidWriteTimeout, HidWriteFlags);
  report(Formatted("Res Write %u", r), false);
  if (r == 0) return std::string(WriteImage10) + " was not acknowledged (Res Write 0)";
  // Part of the image never reached the instrument: a save would store
  // whatever it holds now, so none is asked for.
  if (r == HidDataNotSent) return std::string(WriteImage10) + ": a data report could not be sent";
  std::this_thread::sleep_for(SaveDelay);
  r = HidCommand(SaveImage);
  report(Formatted("\nRes Save %u", r), true);
  // HidReply: @0 2 length word, @2 the reply's data. The save is done only
  // when the data are exactly the acknowledgement: a refusal ("NAK") or
  // any other answer gives a nonzero r all the same.
  const size_t ack = std::strlen(Acknowledge);
  if (r != 0 && HidReply.size() == 2 + ack && std::equal(Acknowledge, Acknowledge + ack, HidReply.begin() + 2))
    return "";
  const int32_t n = HidReply.size() > 2 ? static_cast<int32_t>(HidReply.size() - 2) : 0;
  return std::string(SaveImage) + " was not acknowledged: " + Answer(HidReply.data() + 2, n) + " (Res Save " +
         std::to_string(r) + ")";
}

}  // namespace

const FamilyRoutines ByteCommands{TakeOverBytes, ReadBytesBeforeWrite, WriteBytes, ReadBytesBack,
                                  NamedTransferOverLink};
const FamilyRoutines NamedOverCom{TakeOverNamed<NamedTransferOverLink>, ReadBeforeWriteOverLink, WriteOverLink,
                                  ReadImageBack<NamedTransferOverLink>, NamedTransferOverLink};
const FamilyRoutines NamedOverHid{TakeOverNamed<NamedTransferOverHid>, ReadBeforeWriteOverHid, WriteOverHid,
                                  ReadImageBack<NamedTransferOverHid>, NamedTransferOverHid};

const LineGeometry& GeometryFor(uint16_t typeMask) {
  for (const LineGeometry& row : GeometryTable)
    if (row.typeBits == 0 || (row.typeBits & typeMask) != 0) return row;
  return GeometryTable[std::size(GeometryTable) - 1];
}

bool ShowsAllPages(uint16_t typeMask) { return (typeMask & ThreeLineTypeBits) == 0; }

int32_t TypingLimit(uint16_t stride) { return stride == 0 ? -1 : stride - 1; }

int32_t NamedTransfer(uint8_t* buffer, int32_t capacity, const std::string& name) {
  return GeometryFor(TypeBit(InstrumentType.load())).family->namedTransfer(buffer, capacity, name);
}
