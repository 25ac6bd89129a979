#include "ComLink.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "ServedLink.h"

namespace sim {

namespace {

using namespace std::chrono_literals;

// How long a cut pseudo-terminal stays up after its last byte.
constexpr auto CutGrace = 100ms;

// The COM port: a pseudo-terminal in raw mode, its slave opened by the program.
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
    // A program may have opened the port again since the hang-up was seen;
    // what it has sent already is its own and stays.
    const bool stillClosed = HungUp(master_.get());
    if (stillClosed) ::tcflush(master_.get(), TCIFLUSH);
    if (!open_) return;
    open_ = false;
    inst_.LinkReset();
    if (!stillClosed) return;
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

}  // namespace

std::unique_ptr<Link> ServeCom(Instrument& instrument, const std::string& dir, const std::string& name) {
  return std::make_unique<PtyLink>(instrument, dir, name);
}

}  // namespace sim
