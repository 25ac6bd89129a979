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

// NAME.tcp: the framing is shared; these are its socket calls.
class TcpChannel final : public StreamChannel {
 public:
  explicit TcpChannel(SOCKET s) : socket_(s) {}

 private:
  int WaitReadable(Clock::time_point deadline) override { return WaitUntil(socket_.get(), false, deadline); }

  std::ptrdiff_t ReceiveSome(uint8_t* data, size_t length, Clock::time_point deadline) override {
    if (WaitUntil(socket_.get(), false, deadline) != 1) return -1;
    // 0: closed by the device; below 0: failed.
    return recv(socket_.get(), reinterpret_cast<char*>(data), static_cast<int>(length), 0);
  }

  std::ptrdiff_t SendSome(const uint8_t* data, size_t length, Clock::time_point deadline) override {
    if (WaitUntil(socket_.get(), true, deadline) != 1) return -1;
    return send(socket_.get(), reinterpret_cast<const char*>(data), static_cast<int>(length), 0);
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
  return std::make_unique<TcpChannel>(socket.release());
}
