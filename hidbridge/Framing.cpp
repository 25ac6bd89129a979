// Named commands and named writes carried over the 64-byte reports of the
// current device.
//
// Request report (library to instrument), name of n characters, n <= 61:
//   @0 1 byte  report number 0
//   @1 1 byte  n + 2
//   @2 n bytes the name, one ASCII character a byte
//   @n+2 ..63  0
// Data report (instrument to library):
//   @0 1 byte  report number 0
//   @1 1 byte  sequence number 1, 2, ... 255; 0 = a report without reply data
//   @2 62 bytes the next bytes of the reply stream
// Reply stream: bytes 2-63 of data reports 1, 2, 3 ... joined. @0 2 bytes
// length word L, high byte first; then L bytes; then 8 closing bytes. The
// exchange covers L + 10 stream bytes.
// Acknowledgement report (library to instrument), after each data report:
//   @0 0, @1 1, @2-63 0
// Write report (library to instrument):
//   @0 1 byte  report number 0
//   @1 1 byte  data bytes in this report + 1: 63 ('?') for 62, 2..62 for a
//              last report of 1..61
//   @2 62 bytes the next data bytes; 0 after the data in a last report
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "BridgeState.h"
#include "HidBridge.h"

namespace {

using Report = std::array<unsigned char, ReportLength>;

// Byte 1 of a data report that carries no reply data.
constexpr unsigned char NoReplyData = 0;
// Byte 1 of the acknowledgement report.
constexpr unsigned char AckMark = 1;
// Bytes of the reply stream or of a write in one report (bytes 2-63).
constexpr size_t ReportPayload = 62;
// Sequence numbers are one byte: a reply has at most 255 data reports.
constexpr size_t MaxReplyStream = 255 * ReportPayload;
// Closing bytes after the data of a reply stream and of a data block, plus
// the length word: L + 10 bytes are moved.
constexpr unsigned StreamOverhead = 10;
// Reads allowed per data report for each unit of the timeout.
constexpr unsigned long ReadsPerTimeoutUnit = 100;
// Budget of the write request and of the final save.
constexpr unsigned long CommandTimeout = 10;
// The instrument's answer that takes a command (stream bytes 2-4).
constexpr std::string_view Acknowledged = "ACK";
// Makes the instrument store what was written.
constexpr std::string_view SaveCommand = "WRITE";
// Reads back what "WRITE_xyz" wrote: "READ_xyz".
constexpr std::string_view ReadBackPrefix = "READ_";
// Where the three characters after "WRITE_" sit in the write request.
constexpr size_t WriteSuffixOffset = 8;
constexpr size_t WriteSuffixLength = 3;

// WriteData flags.
constexpr unsigned char FlagReadBack = 1;  // read the data back and compare
constexpr unsigned char FlagSave = 2;      // send the final save command
// WriteData results.
constexpr int AcknowledgedButWriteFailed = 1;
constexpr int AllSent = 3;
constexpr int ReadBackReceived = 4;
constexpr int ReadBackEqual = 8;
constexpr int SaveAcknowledged = 16;
constexpr int EqualCountShift = 16;  // bits 16-31: leading equal bytes

bool ReadReport(Report& report) {
  // A report shorter than 64 bytes leaves none of the one before it.
  report.fill(0);
  unsigned long done = 0;
  return HID_Read(report.data(), report.size(), &done) != 0;
}

bool WriteReport(const unsigned char* report) {
  unsigned long done = 0;
  return HID_Write(const_cast<unsigned char*>(report), ReportLength, &done) != 0;
}

// The request report for a name (layout above); names are at most 61 characters.
Report RequestReport(std::string_view name) {
  Report report{};
  report[1] = static_cast<unsigned char>(name.size() + 2);
  std::copy(name.begin(), name.end(), report.begin() + 2);
  return report;
}

bool IsAcknowledged(const std::vector<unsigned char>& reply) {
  return std::equal(Acknowledged.begin(), Acknowledged.end(), reply.begin() + 2);
}

// A command whose reply must be "ACK", with the short budget.
bool CommandAcknowledged(const unsigned char* request) {
  std::vector<unsigned char> reply(MaxReplyStream);
  return GetData(const_cast<unsigned char*>(request), reply.data(), CommandTimeout) != 0 &&
         IsAcknowledged(reply);
}

// Reads back what the write request wrote and compares it with the block.
int ReadBack(const unsigned char* writeRequest, const unsigned char* block, unsigned total,
             unsigned long timeout) {
  // "READ_" and the three characters after "WRITE_": @1 10, @2-9 the eight
  // characters, @10 0.
  Report request{};
  request[1] = static_cast<unsigned char>(ReadBackPrefix.size() + WriteSuffixLength + 2);
  std::copy(ReadBackPrefix.begin(), ReadBackPrefix.end(), request.begin() + 2);
  std::copy_n(writeRequest + WriteSuffixOffset, WriteSuffixLength,
              request.begin() + 2 + ReadBackPrefix.size());
  std::vector<unsigned char> reply(MaxReplyStream);
  const int covered = GetData(request.data(), reply.data(), timeout);
  if (covered == 0) return 0;
  // Only the bytes the instrument sent back can be equal.
  const size_t span = std::min<size_t>(total, static_cast<size_t>(covered));
  const size_t equal = std::mismatch(block, block + span, reply.begin()).first - block;
  return static_cast<int>(equal << EqualCountShift) | (equal == total ? ReadBackEqual | ReadBackReceived
                                                                       : ReadBackReceived);
}

}  // namespace

int GetData(unsigned char* request, unsigned char* reply, unsigned long timeout) noexcept {
  if (!request || !reply) return 0;
  // Waiting is counted in reports read, per data report.
  const unsigned long budget = timeout > std::numeric_limits<unsigned long>::max() / ReadsPerTimeoutUnit
                                   ? std::numeric_limits<unsigned long>::max()
                                   : timeout * ReadsPerTimeoutUnit;
  Report received{};  // byte 1 starts as "no reply data"
  Report ack{};
  ack[1] = AckMark;
  unsigned expected = 1;  // sequence number; 256 matches no byte
  unsigned remaining = 1;
  int result = 0;
  size_t copied = 0;

  if (!WriteReport(request)) return 0;
  for (;;) {
    unsigned long reads = 0;
    bool readFailed = false;
    // Reports of other sequence numbers are passed over and count.
    while (received[1] != expected && reads < budget && !readFailed) {
      ++reads;
      readFailed = !ReadReport(received);
    }
    if (received[1] != expected) return 0;
    ++expected;
    if (received[1] == 1) {
      const unsigned length = received[2] << 8 | received[3];
      remaining = (length + StreamOverhead) & 0xFFFF;
      result = static_cast<int>(remaining);
    }
    std::memcpy(reply + copied, received.data() + 2, ReportPayload);
    copied += ReportPayload;
    remaining = remaining <= ReportPayload ? 0 : remaining - ReportPayload;
    WriteReport(ack.data());  // a lost acknowledgement shows as a missing report
    // The instrument answers an acknowledgement with a report without reply
    // data; the wait shares this data report's budget.
    while (received[1] != NoReplyData && reads < budget && !readFailed) {
      ++reads;
      readFailed = !ReadReport(received);
    }
    if (remaining == 0) return result;
    if (readFailed) return 0;
  }
}

int WriteData(unsigned char* request, unsigned char* data, unsigned long timeout, unsigned char flags) noexcept {
  if (!request || !data) return 0;
  if (!CommandAcknowledged(request)) return 0;

  // Data block: @0 2 bytes length word L, high byte first; L + 10 bytes are sent.
  const unsigned total = ((data[0] << 8 | data[1]) + StreamOverhead) & 0xFFFF;
  for (unsigned sent = 0; sent < total;) {
    const unsigned chunk = std::min<unsigned>(total - sent, ReportPayload);
    Report report{};
    report[1] = static_cast<unsigned char>(chunk + 1);  // 63 = '?' for a full report
    std::copy_n(data + sent, chunk, report.begin() + 2);
    if (!WriteReport(report.data())) return AcknowledgedButWriteFailed;
    sent += chunk;
  }

  int result = AllSent;
  bool equal = true;
  if (flags & FlagReadBack) {
    const int value = ReadBack(request, data, total, timeout);
    result |= value;
    equal = (value & ReadBackEqual) != 0;
  }
  if ((flags & FlagSave) && equal) {
    const Report save = RequestReport(SaveCommand);
    if (CommandAcknowledged(save.data())) result |= SaveAcknowledged;
  }
  return result;
}
