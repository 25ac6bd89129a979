#include "Link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "FileDescriptor.h"

namespace sim {

namespace {

using namespace std::chrono_literals;

// How long a cut pseudo-terminal stays up after its last byte.
constexpr auto CutGrace = 100ms;

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// What a virtual HID device tells about itself on every connection.
constexpr const char* HidInfo =
    "usage_page=0xFF00\n"
    "usage=0x0001\n"
    "input_report_length=64\n"
    "product=KalmitronVA\n";

// Wakes a serving thread out of poll when it has to stop.
class StopSignal {
 public:
  StopSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (!fd_) throw std::runtime_error(SystemError("simulator: cannot make an event descriptor"));
  }
  int fd() const { return fd_.get(); }
  void Raise() {
    stop_ = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_.get(), &one, sizeof one);
  }
  void Lower() {
    uint64_t value;
    [[maybe_unused]] ssize_t n = ::read(fd_.get(), &value, sizeof value);
    stop_ = false;
  }
  bool Raised() const { return stop_; }
  // Sleeps for d; false when stopped meanwhile, or when `watched` (a
  // pseudo-terminal's master, -1 for none) reports that its far side closed.
  bool Sleep(std::chrono::milliseconds d, int watched = -1) {
    if (d.count() <= 0) return !stop_;
    pollfd p[2] = {{fd_.get(), POLLIN, 0}, {watched, 0, 0}};
    ::poll(p, watched >= 0 ? 2 : 1, static_cast<int>(d.count()));
    return !stop_ && !(p[1].revents & POLLHUP);
  }

 private:
  FileDescriptor fd_;
  std::atomic<bool> stop_{false};
};

// Writes all bytes to a descriptor that may be non-blocking; false when the
// far side is gone or stays blocked for a second.
bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == ENOTSOCK) w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd q{fd, POLLOUT, 0};
      if (::poll(&q, 1, 1000) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

// True when the program on the far side of a pseudo-terminal's master has
// closed its side (nobody holds the slave open).
bool HungUp(int master) {
  pollfd p{master, 0, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

// Sends an answer with the timing faults: a wait before it, a gap between its
// parts. Each part is traced as it goes. False when the link failed or the
// serving stops. pty: fd is a pseudo-terminal's master, and an answer whose
// program has closed the port meanwhile is dropped: the bytes would wait in
// the terminal for whoever opens it next.
bool SendBytes(Instrument& inst, StopSignal& stop, int fd, const std::vector<uint8_t>& bytes, bool pty = false) {
  if (bytes.empty()) return true;
  const int watched = pty ? fd : -1;
  if (!stop.Sleep(inst.Late(), watched)) return false;
  auto gap = inst.Gap();
  if (gap.count() <= 0) {
    if (pty && HungUp(fd)) return false;
    if (!WriteAll(fd, bytes.data(), bytes.size())) return false;
    inst.Sent(bytes.data(), bytes.size());
    return true;
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && !stop.Sleep(gap, watched)) return false;
    if (pty && HungUp(fd)) return false;
    if (!WriteAll(fd, &bytes[i], 1)) return false;
    inst.Sent(&bytes[i], 1);
  }
  return true;
}

// One message to a virtual HID device's program: a packet, or on the TCP
// form (stream) its length, two bytes low byte first, and its bytes.
bool SendMessage(int fd, const uint8_t* data, size_t n, bool stream) {
  if (!stream) return ::send(fd, data, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
  std::vector<uint8_t> framed(2 + n);
  framed[0] = static_cast<uint8_t>(n & 0xFF);
  framed[1] = static_cast<uint8_t>(n >> 8);
  std::copy_n(data, n, framed.begin() + 2);
  return WriteAll(fd, framed.data(), framed.size());
}

bool SendReports(Instrument& inst, StopSignal& stop, int fd, const std::vector<Report>& reports, bool stream) {
  if (reports.empty()) return true;
  if (!stop.Sleep(inst.Late())) return false;
  for (size_t i = 0; i < reports.size(); ++i) {
    if (i > 0 && !stop.Sleep(inst.Gap())) return false;
    if (!SendMessage(fd, reports[i].data(), reports[i].size(), stream)) return false;
    inst.SentReport(reports[i]);
  }
  return true;
}

// Common frame of a served link: a thread that runs Serve() until stopped.
class ServedLink : public Link {
 public:
  explicit ServedLink(Instrument& inst) : inst_(inst) {}
  ~ServedLink() override { StopThread(); }

  void Unplug() override {
    std::lock_guard lock(plugMutex_);
    if (!plugged_) return;
    StopThread();
    Close();
    plugged_ = false;
  }
  void Replug() override {
    std::lock_guard lock(plugMutex_);
    if (plugged_) return;
    Open();
    StartThread();
    plugged_ = true;
  }
  bool Plugged() const override { return plugged_; }
  int Connections() const override { return connections_; }

 protected:
  void Start() {
    Open();
    StartThread();
    plugged_ = true;
  }
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void Serve() = 0;
  void StopThread() {
    if (!thread_.joinable()) return;
    stop_.Raise();
    thread_.join();
    stop_.Lower();
  }

  Instrument& inst_;
  StopSignal stop_;
  std::atomic<int> connections_{0};

 private:
  void StartThread() { thread_ = std::thread([this] { Serve(); }); }

  std::thread thread_;
  std::mutex plugMutex_;
  std::atomic<bool> plugged_{false};
};

// --- COM: a pseudo-terminal ------------------------------------------------------

class PtyLink : public ServedLink {
 public:
  PtyLink(Instrument& inst, const std::string& dir, const std::string& name) : ServedLink(inst) {
    if (!dir.empty()) link_ = dir + "/" + (name.empty() ? "ttyGAC" : name);
    Start();
  }
  ~PtyLink() override {
    StopThread();
    Close();
  }

  std::string Path() const override {
    if (!link_.empty()) return link_;
    std::lock_guard lock(pathMutex_);
    return slave_;
  }
  std::string DevicePath() const override {
    std::lock_guard lock(pathMutex_);
    return slave_;
  }
  std::string Environment(int comPort) const override {
    return "LINEWRIGHT_COM" + std::to_string(comPort) + "=" + Path();
  }

 protected:
  void Open() override {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) < 0)
      throw std::runtime_error(SystemError("simulator: cannot open a pseudo-terminal"));
    FileDescriptor m(master), s(slave);
    // Raw on both sides: every byte passes as it is, in both directions.
    termios t{};
    if (::tcgetattr(slave, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(slave, TCSANOW, &t);
    }
    if (::tcgetattr(master, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(master, TCSANOW, &t);
    }
    char* path = ::ptsname(master);
    if (!path) throw std::runtime_error(SystemError("simulator: no name for the pseudo-terminal"));
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    {
      std::lock_guard lock(pathMutex_);
      slave_ = path;
    }
    if (!link_.empty()) {
      // Replaced in one step, so the program never finds the name missing.
      std::string temp = link_ + ".new";
      ::unlink(temp.c_str());
      if (::symlink(path, temp.c_str()) < 0 || ::rename(temp.c_str(), link_.c_str()) < 0)
        throw std::runtime_error(SystemError("simulator: cannot point " + link_ + " at " + path));
    }
    master_ = std::move(m);
    // The slave closes here: the program opens it. Until it does, the master
    // reads fail (EIO) and poll reports a hang-up.
  }

  void Close() override {
    master_.reset();
    if (!link_.empty()) ::unlink(link_.c_str());
  }

  void Serve() override {
    uint8_t buffer[256];
    while (!stop_.Raised()) {
      pollfd p[2] = {{master_.get(), POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
      int r = ::poll(p, 2, 100);
      if (r < 0 && errno != EINTR) break;
      if (stop_.Raised()) break;
      if (p[0].revents & POLLHUP) {
        ProgramClosed();
        stop_.Sleep(20ms);  // nobody on the slave: look again shortly
        continue;
      }
      if (!open_) {
        open_ = true;
        ++connections_;
        inst_.LinkReset();
      }
      if (!(p[0].revents & POLLIN)) continue;
      ssize_t n = ::read(master_.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EIO) {  // the slave was closed between poll and read
          ProgramClosed();
          stop_.Sleep(20ms);
        }
        continue;
      }
      for (ssize_t i = 0; i < n && !stop_.Raised(); ++i) {
        Instrument::Answer a = inst_.Input(buffer[i]);
        if (!SendBytes(inst_, stop_, master_.get(), a.bytes, true) && HungUp(master_.get())) {
          // The rest of the buffer came from the program that has gone.
          ProgramClosed();
          break;
        }
        if (a.cut) {
          // The port vanishes under the program; a fresh one takes its place.
          // Closing the master drops what the slave has not read yet, so the
          // bytes sent before the cut get a moment to be taken.
          // The name is pointed at the new one before the old one closes, so
          // it never leads nowhere.
          stop_.Sleep(CutGrace);
          FileDescriptor old = std::move(master_);
          try {
            Open();
          } catch (const std::exception&) {
            return;
          }
          old.reset();
          inst_.LinkReset();
          open_ = false;
          break;
        }
      }
    }
  }

 private:
  // The program has closed the port. As on a serial line, nothing of its
  // exchange outlives it: what it sent that was not taken yet, the half of a
  // request, and the answers it left unread in the terminal, which would
  // otherwise reach the next program that opens the port.
  void ProgramClosed() {
    ::tcflush(master_.get(), TCIFLUSH);
    if (!open_) return;
    open_ = false;
    inst_.LinkReset();
    // The slave's unread input can only be dropped from the slave's side: a
    // moment's open of our own. It fails when another program has already
    // taken the port for itself; that program purges what it finds.
    FileDescriptor slave(::open(DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (slave) ::tcflush(slave.get(), TCIFLUSH);
  }

  std::string link_;
  mutable std::mutex pathMutex_;
  std::string slave_;
  FileDescriptor master_;
  bool open_ = false;  // a program has the slave open (serving thread only)
};

// --- USB serial adapter and HID device: a listening Unix socket -------------------
// A HID device is also served in the TCP form beside it: <dir>/<name>.tcp
// holds the port of a listener on 127.0.0.1, whose connections carry the
// same messages, each preceded by its length (two bytes, low byte first).

class SocketLink : public ServedLink {
 public:
  SocketLink(Instrument& inst, LinkKind kind, const std::string& dir, const std::string& name, bool tcpForm)
      : ServedLink(inst), kind_(kind), dir_(dir) {
    if (dir.empty()) throw std::invalid_argument("simulator: a socket link needs a folder");
    const std::string base = dir + "/" + (name.empty() ? (kind == LinkKind::Hid ? "KVA" : "GAC-USB") : name);
    path_ = base + ".sock";
    if (kind == LinkKind::Hid && tcpForm) tcpPath_ = base + ".tcp";
    sockaddr_un a{};
    if (path_.size() >= sizeof a.sun_path)
      throw std::runtime_error("simulator: socket path " + path_ + " is too long for a Unix socket");
    Start();
  }
  ~SocketLink() override {
    StopThread();
    Close();
  }

  std::string Path() const override { return path_; }
  std::string DevicePath() const override { return path_; }
  std::string TcpPath() const override { return tcpPath_; }
  std::string Environment(int) const override {
    return std::string(kind_ == LinkKind::Hid ? "HIDBRIDGE_VIRTUAL_DIR=" : "FAKE_FTD2XX_DIR=") + dir_;
  }

 protected:
  bool Hid() const { return kind_ == LinkKind::Hid; }

  void Open() override {
    FileDescriptor s(::socket(AF_UNIX, (Hid() ? SOCK_SEQPACKET : SOCK_STREAM) | SOCK_CLOEXEC, 0));
    if (!s) throw std::runtime_error(SystemError("simulator: cannot make a socket for " + path_));
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
    ::unlink(path_.c_str());  // a stale socket of an earlier run
    if (::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) < 0)
      throw std::runtime_error(SystemError("simulator: cannot bind " + path_));
    if (::listen(s.get(), 8) < 0) throw std::runtime_error(SystemError("simulator: cannot listen on " + path_));
    listener_ = std::move(s);
    if (!tcpPath_.empty()) OpenTcp();
  }

  void OpenTcp() {
    FileDescriptor s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s) throw std::runtime_error(SystemError("simulator: cannot make a TCP socket for " + tcpPath_));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(s.get(), 8) < 0 ||
        ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&a), &size) < 0)
      throw std::runtime_error(SystemError("simulator: cannot listen on 127.0.0.1 for " + tcpPath_));
    // Written whole under another name first: a program never reads half a port.
    const std::string part = tcpPath_ + ".part";
    FILE* file = std::fopen(part.c_str(), "w");
    if (!file || std::fprintf(file, "%u\n", ntohs(a.sin_port)) < 0 || std::fclose(file) != 0 ||
        std::rename(part.c_str(), tcpPath_.c_str()) != 0)
      throw std::runtime_error(SystemError("simulator: cannot write " + tcpPath_));
    tcpListener_ = std::move(s);
  }

  void Close() override {
    clients_.clear();
    if (listener_) ::unlink(path_.c_str());
    listener_.reset();
    if (tcpListener_) ::unlink(tcpPath_.c_str());
    tcpListener_.reset();
  }

  void Serve() override {
    std::vector<uint8_t> buffer(256);
    // The stop signal, the listener, the TCP listener (none: -1, which poll
    // passes over), then the clients.
    constexpr size_t FirstClient = 3;
    while (!stop_.Raised()) {
      std::vector<pollfd> p{{stop_.fd(), POLLIN, 0}, {listener_.get(), POLLIN, 0}, {tcpListener_.get(), POLLIN, 0}};
      for (const auto& c : clients_) p.push_back({c.fd.get(), POLLIN, 0});
      int r = ::poll(p.data(), p.size(), 200);
      if (r < 0 && errno != EINTR) break;
      if (stop_.Raised()) break;
      // Clients first: closing one renumbers the table.
      for (size_t i = p.size(); i-- > FirstClient;) {
        if (!p[i].revents) continue;
        if (!Talk(clients_[i - FirstClient], buffer))
          clients_.erase(clients_.begin() + static_cast<long>(i - FirstClient));
      }
      if (p[1].revents & POLLIN) Accept(listener_.get(), false);
      if (p[2].revents & POLLIN) Accept(tcpListener_.get(), true);
    }
    clients_.clear();
  }

 private:
  // A program's connection; stream: the TCP form, whose messages gather in
  // pending until their length has come.
  struct Client {
    FileDescriptor fd;
    bool stream = false;
    std::vector<uint8_t> pending;
  };

  void Accept(int listener, bool stream) {
    FileDescriptor c(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (!c) return;
    ++connections_;
    if (Hid()) {
      if (stream) {
        const int one = 1;
        ::setsockopt(c.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      }
      std::string info = HidInfo;
      if (const auto limit = inst_.HidReadLimit(); limit.count() > 0)
        info += "read_limit_ms=" + std::to_string(limit.count()) + "\n";
      if (!SendMessage(c.get(), reinterpret_cast<const uint8_t*>(info.data()), info.size(), stream)) return;
      Instrument::Answer a = inst_.Connected();
      if (!SendReports(inst_, stop_, c.get(), a.reports, stream) || a.cut) return;
    } else {
      inst_.LinkReset();
    }
    clients_.push_back({std::move(c), stream, {}});
  }

  // One output report of a program to the instrument; false: close it.
  bool TakeReport(Client& client, const uint8_t* data, size_t n) {
    Report report{};
    std::copy_n(data, std::min(n, report.size()), report.begin());
    Instrument::Answer a = inst_.InputReport(report);
    return SendReports(inst_, stop_, client.fd.get(), a.reports, client.stream) && !a.cut;
  }

  // One message (HID), a piece of the TCP stream, or a chunk of bytes from a
  // client; false: close it.
  bool Talk(Client& client, std::vector<uint8_t>& buffer) {
    const int fd = client.fd.get();
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) return n < 0 && (errno == EINTR || errno == EAGAIN);
    if (Hid() && client.stream) {
      std::vector<uint8_t>& p = client.pending;
      p.insert(p.end(), buffer.begin(), buffer.begin() + n);
      while (p.size() >= 2 && p.size() >= 2 + size_t{p[0]} + (size_t{p[1]} << 8)) {
        const size_t length = p[0] | size_t{p[1]} << 8;
        const std::vector<uint8_t> message(p.begin() + 2, p.begin() + 2 + static_cast<long>(length));
        p.erase(p.begin(), p.begin() + 2 + static_cast<long>(length));
        if (!TakeReport(client, message.data(), message.size())) return false;
      }
      return true;
    }
    if (Hid()) return TakeReport(client, buffer.data(), static_cast<size_t>(n));
    for (ssize_t i = 0; i < n; ++i) {
      Instrument::Answer a = inst_.Input(buffer[i]);
      if (!SendBytes(inst_, stop_, fd, a.bytes) || a.cut) return false;
    }
    return true;
  }

  LinkKind kind_;
  std::string dir_, path_, tcpPath_;
  FileDescriptor listener_, tcpListener_;
  std::vector<Client> clients_;
};

}  // namespace

std::optional<LinkKind> LinkKindFromName(const std::string& name) {
  if (name == "com") return LinkKind::Com;
  if (name == "d2xx") return LinkKind::D2xx;
  if (name == "hid") return LinkKind::Hid;
  return std::nullopt;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string root = (base && *base && std::strlen(base) < 60) ? base : "/tmp";
  std::string pattern = root + "/lwsim-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error(SystemError("simulator: cannot make a folder " + pattern));
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::unique_ptr<Link> Serve(Instrument& instrument, LinkKind kind, const std::string& dir, const std::string& name,
                            bool tcpForm) {
  if (kind == LinkKind::Com) return std::make_unique<PtyLink>(instrument, dir, name);
  return std::make_unique<SocketLink>(instrument, kind, dir, name, tcpForm);
}

}  // namespace sim
