/*
 * Plays the device end of the library's connections inside the test process. A TestDevice listens
 * on one thread and gives each accepted connection a further thread, which wraps the socket in a
 * DeviceConnection, sends the info message and then runs the handler. Instrument supplies such a
 * handler: its Serve loop reads commands through Take and answers them through SendReply, while
 * the test's thread reads the records under the instrument's mutex. The handler keeps a plain
 * pointer to its Instrument, so the Instrument must outlive the TestDevice, whose destructor joins
 * the threads.
 */
#include "TestDevice.h"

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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

constexpr size_t ReportLength = 64;
// What a report has left for data after its first two bytes: 64 - 2.
constexpr size_t Payload = 62;
constexpr auto WaitBound = std::chrono::seconds(20);

// Takes the reason from errno, so it has to follow the failed call directly.
[[noreturn]] void Throw(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

TempDir::TempDir() {
  // mkdtemp needs the six X at the end and overwrites them in place, so the string holds the real
  // folder name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "hidbridge-XXXXXX").string();
  if (!mkdtemp(pattern.data())) Throw("mkdtemp " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error_code remove_all reports failure there instead of throwing, which a destructor
  // must not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string InfoText(uint16_t usagePage, uint16_t usage, int inputReportLength, const std::string& product,
                     int readLimitMs) {
  char text[256];
  // Text beyond 255 characters is cut here, so a very long product name would lose its end and the
  // line end with it. The read limit is appended afterwards and is not subject to this.
  std::snprintf(text, sizeof text, "usage_page=0x%04X\nusage=0x%04X\ninput_report_length=%d\nproduct=%s\n",
                usagePage, usage, inputReportLength, product.c_str());
  std::string info = text;
  if (readLimitMs > 0) info += "read_limit_ms=" + std::to_string(readLimitMs) + "\n";
  return info;
}

Bytes RequestReport(const std::string& name) {
  Bytes report(ReportLength, 0);
  // The count includes the two leading bytes: "READ_012" has 8 characters and gives 10. The name
  // must fit the 62 bytes that follow.
  report[1] = static_cast<uint8_t>(name.size() + 2);
  std::copy(name.begin(), name.end(), report.begin() + 2);
  return report;
}

Bytes ReplyStream(uint16_t length, uint8_t seed) {
  // Two length bytes, the data and 8 closing bytes: length 300 gives 310 bytes that begin 0x01,
  // 0x2C.
  Bytes stream(length + 10u);
  stream[0] = static_cast<uint8_t>(length >> 8);
  stream[1] = static_cast<uint8_t>(length & 0xFF);
  // Bytes 62 places apart differ by 62 * 7 mod 256 = 178, so data taken from the neighbouring
  // report does not match.
  for (size_t i = 0; i < length; ++i) stream[2 + i] = static_cast<uint8_t>(i * 7 + seed + 1);
  for (size_t i = 0; i < 8; ++i) stream[2 + length + i] = static_cast<uint8_t>(0xC0 + i);
  return stream;
}

Bytes TextStream(const std::string& text) {
  Bytes stream(text.size() + 10, 0);
  stream[0] = static_cast<uint8_t>(text.size() >> 8);
  stream[1] = static_cast<uint8_t>(text.size() & 0xFF);
  std::copy(text.begin(), text.end(), stream.begin() + 2);
  return stream;
}

Bytes MakeReport(uint8_t byte1, const Bytes& payload) {
  Bytes report(ReportLength, 0);
  report[1] = byte1;
  // Payload bytes beyond the 62nd are dropped; a shorter payload leaves zeros behind it.
  std::copy_n(payload.begin(), std::min(payload.size(), Payload), report.begin() + 2);
  return report;
}

// A packet socket keeps message boundaries, so one send is one message; the stream form needs the
// length word in front. MSG_NOSIGNAL turns a write to a closed peer into a false result instead of
// a SIGPIPE that would end the test process.
bool DeviceConnection::Send(const Bytes& message) {
  if (fd_ < 0) return false;
  if (!stream_)
    return ::send(fd_, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
  // 100 bytes are announced as 0x64, 0x00. Word and message leave in one send.
  Bytes framed{static_cast<uint8_t>(message.size() & 0xFF), static_cast<uint8_t>(message.size() >> 8)};
  framed.insert(framed.end(), message.begin(), message.end());
  return ::send(fd_, framed.data(), framed.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(framed.size());
}

bool DeviceConnection::SendPieces(const std::vector<Bytes>& pieces) {
  for (const Bytes& piece : pieces) {
    // The pause comes before the first piece too, which keeps it apart from an earlier Send.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (fd_ < 0 || ::send(fd_, piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size()))
      return false;
  }
  return true;
}

// A stream may hand over fewer bytes than asked for, so this reads on until length is used up. A
// length of 0 succeeds without reading.
bool DeviceConnection::ReceiveAll(uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t got = ::recv(fd_, data, length, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

std::optional<Bytes> DeviceConnection::Receive(int timeoutMs) {
  if (fd_ < 0) return std::nullopt;
  pollfd p[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
  int n;
  do n = ::poll(p, 2, timeoutMs);
  while (n < 0 && errno == EINTR);
  // A stop wins over a message that is already waiting. The stop byte is never read out of the
  // pipe, so the other connections see it as well.
  if (n <= 0 || (p[1].revents & POLLIN)) return std::nullopt;
  if (stream_) {
    uint8_t header[2];
    if (!ReceiveAll(header, 2)) return std::nullopt;
    Bytes message(header[0] | header[1] << 8);
    if (!ReceiveAll(message.data(), message.size())) return std::nullopt;
    return message;
  }
  // A packet socket discards what does not fit the buffer, so the buffer is large and is cut to
  // the real size afterwards.
  Bytes message(65536);
  const ssize_t got = ::recv(fd_, message.data(), message.size(), 0);
  if (got <= 0) return std::nullopt;
  message.resize(static_cast<size_t>(got));
  return message;
}

void DeviceConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second Close harmless: the destructor calls it again, and by then the number could
  // belong to another descriptor.
  fd_ = -1;
}

// The path's ending chooses the form. stream_ reads path_, not the moved-from parameter, and
// relies on path_ being declared before it.
TestDevice::TestDevice(std::string path, std::optional<std::string> info, Handler handler)
    : path_(std::move(path)),
      stream_(path_.ends_with(".tcp")),
      info_(std::move(info)),
      handler_(std::move(handler)) {
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) Throw("pipe");
  if (stream_) {
    // A listener on a port of the system's choice, named in the file.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) Throw("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Throw("bind 127.0.0.1");
    if (::listen(listenFd_, 16) != 0) Throw("listen " + path_);
    if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) Throw("getsockname");
    // Written only once the socket listens, so whoever reads the port can connect at once.
    std::FILE* file = std::fopen(path_.c_str(), "w");
    if (!file) Throw("fopen " + path_);
    std::fprintf(file, "%u\n", ntohs(address.sin_port));
    std::fclose(file);
    // Started last, because Serve uses the listening socket and the stop pipe.
    acceptor_ = std::thread([this] { Serve(); });
    return;
  }
  listenFd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) Throw("socket");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An equal size is refused as well, since the closing zero needs a place.
  if (path_.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path_);
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Throw("bind " + path_);
  if (::listen(listenFd_, 16) != 0) Throw("listen " + path_);
  acceptor_ = std::thread([this] { Serve(); });
}

TestDevice::~TestDevice() {
  // The stop pipe stays readable once written: every wait of every thread ends.
  const char stop = 1;
  (void)!::write(stopPipe_[1], &stop, 1);
  // The acceptor goes first: it alone adds to threads_, so the loop after it walks a vector that
  // no longer changes.
  acceptor_.join();
  for (std::thread& t : threads_) t.join();
  ::close(listenFd_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
  ::unlink(path_.c_str());
}

bool TestDevice::WaitFinished(int count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, WaitBound, [&] { return finished_ >= count; });
}

void TestDevice::Serve() {
  for (;;) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents & POLLIN) return;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (stream_) {
      // Each report goes out at once, as the library's do.
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ++connections_;
    threads_.emplace_back([this, fd] {
      {
        // The inner block closes the socket before the connection is counted as finished.
        DeviceConnection connection(fd, stopPipe_[0], stream_);
        if (info_) connection.Send(Bytes(info_->begin(), info_->end()));
        if (handler_)
          handler_(connection);
        else
          while (connection.Receive()) {
          }
      }
      // finished_ is atomic for Finished(), but WaitFinished needs the lock: without it the change
      // could fall between its check and its sleep, and the wake-up would be lost.
      std::lock_guard lock(mutex_);
      ++finished_;
      changed_.notify_all();
    });
  }
}

// Returns a copy made under the lock, like the four getters after it, because connection threads
// may be adding to the records meanwhile.
std::vector<std::string> Instrument::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<Bytes> Instrument::WriteReports() {
  std::lock_guard lock(mutex_);
  return writeReports_;
}

Bytes Instrument::Written() {
  std::lock_guard lock(mutex_);
  return written_;
}

int Instrument::Acks() {
  std::lock_guard lock(mutex_);
  return acks_;
}

std::vector<Bytes> Instrument::Received() {
  std::lock_guard lock(mutex_);
  return received_;
}

std::optional<Bytes> Instrument::Take(DeviceConnection& c) {
  // Waits without the lock, so the getters are not held up by a silent library.
  std::optional<Bytes> message = c.Receive();
  if (message) {
    std::lock_guard lock(mutex_);
    received_.push_back(*message);
  }
  return message;
}

Bytes Instrument::ZeroReport() const { return MakeReport(0, Bytes(fullName.begin(), fullName.end())); }

bool Instrument::SendReply(DeviceConnection& c, const Bytes& stream, bool closeAtEnd) {
  // Rounds up: 13 bytes take 1 report, 310 take 5 and 311 take 6. An empty stream sends nothing
  // and succeeds.
  const size_t reports = (stream.size() + Payload - 1) / Payload;
  for (size_t k = 1; k <= reports; ++k) {
    if (auto extra = extraBefore.find(static_cast<int>(k)); extra != extraBefore.end())
      for (const Bytes& report : extra->second) c.Send(report);
    // @0 0, @1 sequence number (one byte), @2-63 the next 62 stream bytes;
    // bytes beyond the stream carry 0xEE.
    Bytes report(std::max(reportSize, size_t{2}), 0xEE);
    report[0] = 0;
    report[1] = static_cast<uint8_t>(k & 0xFF);
    for (size_t i = 0; i < Payload && 2 + i < report.size(); ++i) {
      const size_t at = (k - 1) * Payload + i;
      if (at < stream.size()) report[2 + i] = stream[at];
    }
    // The buffer had at least two bytes so that the header could be written; a reportSize of 0 or
    // 1 takes effect only here.
    report.resize(reportSize);
    if (!c.Send(report)) return false;
    // k starts at 1, so the default 0 never matches.
    if (static_cast<int>(k) == closeAfterDataReports) {
      c.Close();
      return false;
    }
    for (;;) {
      std::optional<Bytes> message = Take(c);
      if (!message) return false;
      // Other messages are passed over while an acknowledgement is due, though Take has recorded
      // them.
      if (message->size() >= 2 && (*message)[1] == 1) break;
    }
    {
      std::lock_guard lock(mutex_);
      ++acks_;
    }
    if (k == reports && closeAtEnd) {
      c.Close();
      return false;
    }
    c.Send(ZeroReport());
  }
  return true;
}

// Has two states. Normally a message is a command; after an acknowledged "WRITE_xyz", messages are
// data until the block is complete.
void Instrument::Serve(DeviceConnection& c) {
  if (greet) c.Send(ZeroReport());
  bool writing = false;
  std::string suffix;
  while (std::optional<Bytes> message = Take(c)) {
    const Bytes& m = *message;
    if (m.size() < 2) continue;
    if (writing) {
      // Write report: @1 data bytes + 1 (63 = '?' for 62), @2.. the data.
      std::lock_guard lock(mutex_);
      writeReports_.push_back(m);
      // Trusts the count only as far as the message reaches: 63 gives 62 bytes, 0 and 1 give none.
      const size_t n = std::min<size_t>(m[1] >= 1 ? m[1] - 1 : 0, std::min(Payload, m.size() - 2));
      written_.insert(written_.end(), m.begin() + 2, m.begin() + 2 + n);
      if (written_.size() >= 2) {
        // The block announces its own size: a length word of 300 means 310 bytes in all, counted
        // modulo 65536.
        const size_t total = ((written_[0] << 8 | written_[1]) + 10) & 0xFFFF;
        if (written_.size() >= total) {
          Bytes stored = written_;
          // Flipping all bits guarantees a different byte. Only the copy is changed, so Written()
          // still shows what arrived.
          if (corruptReadBack && *corruptReadBack < stored.size()) stored[*corruptReadBack] ^= 0xFF;
          replies["READ_" + suffix] = stored;
          writing = false;
        }
      }
      continue;
    }
    // Has to come before the length check, which would drop a byte 1 below 2.
    if (m[1] == 1) {  // an acknowledgement outside a reply: answered like any
      {
        std::lock_guard lock(mutex_);
        ++acks_;
        }
      c.Send(ZeroReport());
      continue;
    }
    if (m[1] < 2 || m[1] - 2u > m.size() - 2) continue;
    const std::string name(m.begin() + 2, m.begin() + m[1]);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(name);
    }
    if (closeOn.count(name)) return;
    Bytes stream;
    // Scripted replies come before the built-in "ACK", so a test can have a write refused; without
    // "ACK" in the reply no data phase begins below.
    if (auto reply = replies.find(name); reply != replies.end())
      stream = reply->second;
    else if (StartsWith(name, "WRITE"))
      stream = TextStream("ACK");
    else
      continue;  // unknown command: no answer
    const bool writeRequest = StartsWith(name, "WRITE_");
    if (!SendReply(c, stream, closeAfterLastAck || (writeRequest && closeAfterWriteAck))) return;
    if (writeRequest && takesWrites && stream.size() >= 5 && std::equal(stream.begin() + 2, stream.begin() + 5, "ACK")) {
      std::lock_guard lock(mutex_);
      writing = true;
      // "WRITE_012" leaves "012", and the finished block is stored as the reply to "READ_012".
      suffix = name.substr(6);
      written_.clear();
    }
  }
}
