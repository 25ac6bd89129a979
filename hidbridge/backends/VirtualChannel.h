// The connection to one virtual HID device, carrying whole messages: the
// info message first, then reports, report number first. Each platform has
// its file with the forms it serves:
//   NAME.sock  a listening Unix socket of type SOCK_SEQPACKET, one message a
//              packet (Linux)
//   NAME.tcp   a file that holds a decimal TCP port on 127.0.0.1 (a line end
//              after the digits may follow); on the stream each message is
//              preceded by its length, two bytes, low byte first (Linux and
//              Windows)
// The stream form's framing and waits are written once (StreamChannel,
// VirtualChannelStream.cpp); each platform gives it only its socket calls.
#pragma once

#include <chrono>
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

// NAME.tcp on either platform: each message preceded by its length, two
// bytes, low byte first. The platform's channel supplies the socket calls.
class StreamChannel : public VirtualChannel {
 public:
  using Clock = std::chrono::steady_clock;

  // Only the start of a message is awaited for timeoutMs; one that has begun
  // must be complete within the read limit, or the stream is lost.
  ReadResult Receive(std::vector<uint8_t>& message, int timeoutMs) final;
  // A message longer than MaxVirtualMessage is refused; all of the framed
  // message must have gone before timeoutMs passes.
  bool Send(const uint8_t* data, size_t length, int timeoutMs) final;

 protected:
  // Waits until the socket is readable or the deadline passes: 1 readable,
  // 0 deadline passed, -1 failure.
  virtual int WaitReadable(Clock::time_point deadline) = 0;
  // Some of the length (> 0) bytes before the deadline: how many came (> 0);
  // 0 or less when the device closed its end, the connection failed or
  // nothing came in time.
  virtual std::ptrdiff_t ReceiveSome(uint8_t* data, size_t length, Clock::time_point deadline) = 0;
  // Sends some of the length (> 0) bytes before the deadline: how many went
  // (> 0); 0 or less when the connection failed or none went in time.
  virtual std::ptrdiff_t SendSome(const uint8_t* data, size_t length, Clock::time_point deadline) = 0;

 private:
  // Exactly length bytes before the deadline; false when the device closed
  // its end, the connection failed or the bytes did not come.
  bool ReceiveAll(uint8_t* data, size_t length, Clock::time_point deadline);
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
