// The virtual devices' connections on Linux: the Unix socket form (NAME.sock)
// and the TCP form (NAME.tcp). Non-blocking descriptors throughout, every
// wait bounded: a device whose queue is full or that stops halfway through a
// message refuses or fails instead of holding the caller.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>

#include "../BridgeState.h"
#include "VirtualChannel.h"

namespace {

constexpr std::string_view SocketSuffix = ".sock";
constexpr std::string_view TcpSuffix = ".tcp";

using Clock = std::chrono::steady_clock;

void Fail(const std::string& path, const char* what, int error) {
  LastError = "virtual HID device " + path + ": " + what + ": " + std::generic_category().message(error);
}

// An owned file descriptor.
class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long>(left.count(), 0));
}

// Waits until the socket is ready for events or the deadline passes.
// 1 ready, 0 deadline passed, -1 failure (errno set).
int WaitUntil(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, MillisecondsLeft(deadline));
    if (n > 0) return 1;
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

Clock::time_point After(int milliseconds) { return Clock::now() + std::chrono::milliseconds(milliseconds); }

// Sends all bytes before the deadline.
bool SendAll(int fd, const uint8_t* data, size_t length, Clock::time_point deadline) {
  while (length > 0) {
    const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data += n;
      length -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitUntil(fd, POLLOUT, deadline) != 1) return false;
    } else {
      return false;
    }
  }
  return true;
}

// NAME.sock: one message a packet.
class PacketChannel final : public VirtualChannel {
 public:
  explicit PacketChannel(Socket socket) : socket_(std::move(socket)) {}

  ReadResult Receive(std::vector<uint8_t>& message, int timeoutMs) override {
    const int ready = WaitUntil(socket_.get(), POLLIN, After(timeoutMs));
    if (ready == 0) return ReadResult::Timeout;
    if (ready < 0) return ReadResult::Failed;
    // The message's whole length first (MSG_TRUNC), then the message.
    const ssize_t length = Receive(nullptr, 0, MSG_PEEK);
    // 0: the device closed its end, or sent an empty message.
    if (length <= 0) return ReadResult::Failed;
    message.resize(static_cast<size_t>(length));
    return Receive(message.data(), message.size(), 0) == length ? ReadResult::Report : ReadResult::Failed;
  }

  bool Send(const uint8_t* data, size_t length, int timeoutMs) override {
    if (WaitUntil(socket_.get(), POLLOUT, After(timeoutMs)) != 1) return false;
    for (;;) {
      const ssize_t n = ::send(socket_.get(), data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) return static_cast<size_t>(n) == length;
      if (errno != EINTR) return false;
    }
  }

 private:
  ssize_t Receive(void* buffer, size_t length, int flags) {
    for (;;) {
      const ssize_t n = ::recv(socket_.get(), buffer, length, flags | MSG_TRUNC | MSG_DONTWAIT);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  Socket socket_;
};

// NAME.tcp: each message preceded by its length, two bytes, low byte first.
class StreamChannel final : public VirtualChannel {
 public:
  explicit StreamChannel(Socket socket) : socket_(std::move(socket)) {}

  ReadResult Receive(std::vector<uint8_t>& message, int timeoutMs) override {
    // Only the start of a message is awaited for timeoutMs; one that has
    // begun must be complete within the read limit, or the stream is lost.
    const int ready = WaitUntil(socket_.get(), POLLIN, After(timeoutMs));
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
    return SendAll(socket_.get(), framed.data(), framed.size(), After(timeoutMs));
  }

 private:
  // Exactly length bytes before the deadline; false when the device closed
  // its end, the connection failed or the bytes did not come.
  bool ReceiveAll(uint8_t* data, size_t length, Clock::time_point deadline) {
    while (length > 0) {
      const ssize_t n = ::recv(socket_.get(), data, length, MSG_DONTWAIT);
      if (n > 0) {
        data += n;
        length -= static_cast<size_t>(n);
      } else if (n == 0) {
        return false;
      } else if (errno == EINTR) {
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (WaitUntil(socket_.get(), POLLIN, deadline) != 1) return false;
      } else {
        return false;
      }
    }
    return true;
  }

  Socket socket_;
};

std::unique_ptr<VirtualChannel> ConnectPacket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    Fail(path, "connect", ENAMETOOLONG);
    return nullptr;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  Socket socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) {
    Fail(path, "socket", errno);
    return nullptr;
  }
  int rc;
  do rc = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    Fail(path, "connect", errno);
    return nullptr;
  }
  return std::make_unique<PacketChannel>(std::move(socket));
}

std::unique_ptr<VirtualChannel> ConnectStream(const std::string& path) {
  const std::optional<uint16_t> port = ReadTcpPortFile(path);
  if (!port) return nullptr;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(*port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) {
    Fail(path, "socket", errno);
    return nullptr;
  }
  // Reports are small and each is awaited: no coalescing.
  const int one = 1;
  ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
    if (errno != EINPROGRESS && errno != EINTR) {
      Fail(path, "connect", errno);
      return nullptr;
    }
    int error = 0;
    socklen_t size = sizeof error;
    const int ready = WaitUntil(socket.get(), POLLOUT, After(ReadLimitMs));
    if (ready != 1 || ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) < 0 || error != 0) {
      Fail(path, "connect", ready == 0 ? ETIMEDOUT : error ? error : errno);
      return nullptr;
    }
  }
  return std::make_unique<StreamChannel>(std::move(socket));
}

bool HasSuffix(std::string_view name, std::string_view suffix) {
  return name.size() > suffix.size() && name.ends_with(suffix);
}

}  // namespace

bool IsVirtualDeviceName(std::string_view name) { return HasSuffix(name, SocketSuffix) || HasSuffix(name, TcpSuffix); }

std::unique_ptr<VirtualChannel> ConnectVirtualChannel(const std::string& path) {
  return HasSuffix(path, TcpSuffix) ? ConnectStream(path) : ConnectPacket(path);
}
