// The connection to one virtual HID device, carrying whole messages: the
// info message first, then reports, report number first. Each platform has
// its file with the forms it serves:
//   NAME.sock  a listening Unix socket of type SOCK_SEQPACKET, one message a
//              packet (Linux)
//   NAME.tcp   a file that holds a decimal TCP port on 127.0.0.1 (a line end
//              after the digits may follow); on the stream each message is
//              preceded by its length, two bytes, low byte first (Linux and
//              Windows)
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Backend.h"

// The longest message the stream form can carry.
inline constexpr size_t MaxVirtualMessage = 0xFFFF;

class VirtualChannel {
 public:
  virtual ~VirtualChannel() = default;
  // The next whole message. Timeout when none began within timeoutMs;
  // Failed when the device closed its end or the connection failed.
  virtual ReadResult Receive(std::vector<uint8_t>& message, int timeoutMs) = 0;
  // One whole message; false when it could not be sent within timeoutMs.
  virtual bool Send(const uint8_t* data, size_t length, int timeoutMs) = 0;
};

// True for a folder entry's name of a form this platform serves.
bool IsVirtualDeviceName(std::string_view name);

// Connects to the device of a folder entry; nullptr on failure, LastError
// naming the path and the reason.
std::unique_ptr<VirtualChannel> ConnectVirtualChannel(const std::string& path);

// The port in the text of a NAME.tcp file: decimal digits, 1 to 65535, and
// at most a line end after them.
std::optional<uint16_t> ParseTcpPort(std::string_view text);

// The port of a NAME.tcp file; nullopt with LastError set when the file
// cannot be read or holds no port.
std::optional<uint16_t> ReadTcpPortFile(const std::string& path);

// The two-byte length that precedes a message on the stream.
inline void PutMessageLength(uint8_t* header, size_t length) {
  header[0] = static_cast<uint8_t>(length & 0xFF);
  header[1] = static_cast<uint8_t>(length >> 8);
}
inline size_t MessageLength(const uint8_t* header) { return header[0] | size_t{header[1]} << 8; }
