// The virtual devices' connections on Windows: the TCP form (NAME.tcp) over
// Winsock. Every wait is bounded: a device that stops halfway through a
// message fails instead of holding the caller.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "../BridgeState.h"
#include "SystemReason_win.h"
#include "VirtualChannel.h"

namespace {

constexpr std::string_view TcpSuffix = ".tcp";

using Clock = std::chrono::steady_clock;

void Fail(const std::string& path, const char* what, int error) {
  LastError = "virtual HID device " + path + ": " + what + ": " + SystemReason(static_cast<unsigned long>(error));
}

// Winsock is started once and kept for the life of the library.
bool WinsockStarted() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

class Socket {
 public:
  explicit Socket(SOCKET s) : s_(s) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
  }
  SOCKET get() const { return s_; }
  SOCKET release() { return std::exchange(s_, INVALID_SOCKET); }

 private:
  SOCKET s_;
};

// Waits until the socket is readable (or writable) or the deadline passes.
// 1 ready, 0 deadline passed, -1 failure.
int WaitUntil(SOCKET s, bool write, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  const long long us = std::max<long long>(left.count(), 0);
  timeval limit{static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  const int n = select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &limit);
  return n > 0 ? 1 : n == 0 ? 0 : -1;
}

Clock::time_point After(int milliseconds) { return Clock::now() + std::chrono::milliseconds(milliseconds); }

// Each message preceded by its length, two bytes, low byte first.
class StreamChannel final : public VirtualChannel {
 public:
  explicit StreamChannel(SOCKET s) : socket_(s) {}

  ReadResult Receive(std::vector<uint8_t>& message, int timeoutMs) override {
    // Only the start of a message is awaited for timeoutMs; one that has
    // begun must be complete within the read limit, or the stream is lost.
    const int ready = WaitUntil(socket_.get(), false, After(timeoutMs));
    if (ready == 0) return ReadResult::Timeout;
    if (ready < 0) return ReadResult::Failed;
    const Clock::time_point deadline = After(ReadLimitMs);
    uint8_t header[2];
    if (!ReceiveAll(header, sizeof header, deadline)) return ReadResult::Failed;
    message.resize(MessageLength(header));
    return ReceiveAll(message.data(), message.size(), deadline) ? ReadResult::Report : ReadResult::Failed;
  }

  bool Send(const uint8_t* data, size_t length, int timeoutMs) override {
    if (length > MaxVirtualMessage) return false;
    std::vector<uint8_t> framed(2 + length);
    PutMessageLength(framed.data(), length);
    std::copy_n(data, length, framed.begin() + 2);
    const Clock::time_point deadline = After(timeoutMs);
    for (size_t sent = 0; sent < framed.size();) {
      if (WaitUntil(socket_.get(), true, deadline) != 1) return false;
      const int n = send(socket_.get(), reinterpret_cast<const char*>(framed.data() + sent),
                         static_cast<int>(framed.size() - sent), 0);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  bool ReceiveAll(uint8_t* data, size_t length, Clock::time_point deadline) {
    while (length > 0) {
      if (WaitUntil(socket_.get(), false, deadline) != 1) return false;
      const int n = recv(socket_.get(), reinterpret_cast<char*>(data), static_cast<int>(length), 0);
      if (n <= 0) return false;  // closed by the device, or failed
      data += n;
      length -= static_cast<size_t>(n);
    }
    return true;
  }

  Socket socket_;
};

bool HasSuffix(std::string_view name, std::string_view suffix) {
  return name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

}  // namespace

bool IsVirtualDeviceName(std::string_view name) { return HasSuffix(name, TcpSuffix); }

std::unique_ptr<VirtualChannel> ConnectVirtualChannel(const std::string& path) {
  const std::optional<uint16_t> port = ReadTcpPortFile(path);
  if (!port) return nullptr;
  if (!WinsockStarted()) {
    Fail(path, "Winsock", WSAGetLastError());
    return nullptr;
  }
  Socket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (socket.get() == INVALID_SOCKET) {
    Fail(path, "socket", WSAGetLastError());
    return nullptr;
  }
  // Reports are small and each is awaited: no coalescing.
  const BOOL one = TRUE;
  setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(*port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Fail(path, "connect", WSAGetLastError());
    return nullptr;
  }
  return std::make_unique<StreamChannel>(socket.release());
}
