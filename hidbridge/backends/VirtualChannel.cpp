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

// Calls transfer (a recv or send without waiting) until it moves bytes or
// fails, waiting for events between tries until the deadline: how many bytes
// moved; 0 when the device closed its end; -1 on failure or the deadline.
template <class Transfer>
ssize_t TransferBefore(int fd, short events, Clock::time_point deadline, const Transfer& transfer) {
  for (;;) {
    const ssize_t n = transfer();
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || WaitUntil(fd, events, deadline) != 1) return -1;
  }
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

// NAME.tcp: the framing is shared; these are its socket calls.
class TcpChannel final : public StreamChannel {
 public:
  explicit TcpChannel(Socket socket) : socket_(std::move(socket)) {}

 private:
  int WaitReadable(Clock::time_point deadline) override { return WaitUntil(socket_.get(), POLLIN, deadline); }

  std::ptrdiff_t ReceiveSome(uint8_t* data, size_t length, Clock::time_point deadline) override {
    return TransferBefore(socket_.get(), POLLIN, deadline,
                          [&] { return ::recv(socket_.get(), data, length, MSG_DONTWAIT); });
  }

  std::ptrdiff_t SendSome(const uint8_t* data, size_t length, Clock::time_point deadline) override {
    return TransferBefore(socket_.get(), POLLOUT, deadline,
                          [&] { return ::send(socket_.get(), data, length, MSG_NOSIGNAL | MSG_DONTWAIT); });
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
  return std::make_unique<TcpChannel>(std::move(socket));
}

bool HasSuffix(std::string_view name, std::string_view suffix) {
  return name.size() > suffix.size() && name.ends_with(suffix);
}

}  // namespace

bool IsVirtualDeviceName(std::string_view name) { return HasSuffix(name, SocketSuffix) || HasSuffix(name, TcpSuffix); }

std::unique_ptr<VirtualChannel> ConnectVirtualChannel(const std::string& path) {
  return HasSuffix(path, TcpSuffix) ? ConnectStream(path) : ConnectPacket(path);
}
