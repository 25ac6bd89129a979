#include "ComPort.h"
#include "FileDescriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>


namespace {

// Write time limits: 100 ms per byte plus 1000 ms for the whole write.
constexpr int WriteMsPerByte = 100;
constexpr int WriteMsConstant = 1000;

using Clock = std::chrono::steady_clock;

std::string Reason(int error) { return std::strerror(error); }

// Milliseconds until the deadline, rounded up: 0 or less once it has passed.
int64_t MsLeft(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
}

// What waiting for the written bytes to leave came to: the bytes still
// queued when the deadline passed (0: all of them are out), or the errno of
// a failing call.
struct Drained {
  int queued = 0;
  int error = 0;
};

// Queued is not yet sent: at 9600 baud a block takes about a millisecond a
// byte to leave, and what the caller does next (a pause before the next
// command, the wait for an answer) must count from when it has left. The
// queue is watched until the deadline; tcdrain, which has no time limit, then
// waits only for what the device itself still holds. (A pseudo-terminal has
// no queue of its own: both return at once there.)
Drained DrainUntil(int fd, Clock::time_point deadline) {
  for (;;) {
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) != 0) {
      if (errno == ENOTTY || errno == EINVAL) break;  // a device that cannot tell: tcdrain alone
      return {0, errno};
    }
    if (queued <= 0) break;
    const int64_t left = MsLeft(deadline);
    if (left <= 0) return {queued, 0};
    // About the time the queued bytes take on the line, and at least 1 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<int64_t>(queued, 1, left)));
  }
  while (tcdrain(fd) != 0) {
    if (errno != EINTR) return {0, errno};
  }
  return {};
}

std::string StalledText(int32_t unsent, int32_t n, std::chrono::milliseconds limit) {
  return "did not send " + std::to_string(unsent) + " of " + std::to_string(n) + " bytes within " +
         std::to_string(limit.count()) + " ms: the line takes no more bytes (is the device still working?)";
}


}  // namespace

std::string TtyRefusal(int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return "does not exist";
    case EACCES:
    case EPERM:
      return "refused access; add the user to the dialout group (sudo usermod -aG dialout $USER) and log in again";
    case EBUSY:
    case EWOULDBLOCK:
      return "is in use by another program; close that program first";
    case EISDIR:
      return "is not a serial port: it is a folder";
    case ENOTTY:
    case EINVAL:
      return "is not a serial port";
    case EIO:
      // A /dev/ttyS<n> that the system keeps for a port the PC does not
      // have: it opens, but its line control fails.
      return "has no serial port hardware behind it (no UART answers on this port)";
    default:
      return "cannot be opened";
  }
}

std::string SystemComDevice(int32_t n) {
  return "/dev/ttyS" + std::to_string(n - 1);
}

struct TComPort::OpenDevice {
  FileDescriptor fd;
};

TComPort::TComPort() = default;
TComPort::~TComPort() { Close(); }

[[noreturn]] void TComPort::Fail(const std::string& what, int error) const {
  std::string text = Port + " (" + device_ + ") " + what;
  if (error != 0) text += ": " + Reason(error);
  throw EComPort(text);
}

void TComPort::FailIo(const char* operation, int error) const {
  // A pseudo-terminal whose far side closed, or an adapter pulled out.
  if (error == EIO || error == ENXIO || error == ENODEV) Fail("is gone (its device went away)", error);
  Fail(std::string("failed to ") + operation, error);
}

void TComPort::FailOpening(const char* operation, int error) const {
  // Nothing has gone away yet: an EIO while the port is being set up is a
  // port without hardware behind it.
  if (error == EIO) Fail(TtyRefusal(error), error);
  FailIo(operation, error);
}

void TComPort::Open() {
  StartOpening();

  FileDescriptor fd(::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    const int e = errno;
    if (e == EISDIR) Fail(TtyRefusal(e));
    Fail(TtyRefusal(e), e);
  }

  struct stat st {};
  if (fstat(fd.get(), &st) != 0) Fail("cannot be examined", errno);
  if (S_ISDIR(st.st_mode)) Fail("is not a serial port: it is a folder");
  if (!S_ISCHR(st.st_mode)) Fail("is not a serial port: it is a regular file or other non-device");

  // Exclusive use: first the advisory lock that other serial programs honour,
  // then the terminal's own exclusive mode.
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    if (e == EWOULDBLOCK) Fail(TtyRefusal(e), e);
    Fail("cannot be locked", e);
  }

  termios tio {};
  if (tcgetattr(fd.get(), &tio) != 0) {
    int e = errno;
    if (e == ENOTTY || e == EINVAL || e == EIO) Fail(TtyRefusal(e), e);
    FailIo("read its line settings", e);
  }
  if (ioctl(fd.get(), TIOCEXCL) != 0) FailOpening("take it for exclusive use", errno);

  // Raw binary at 9600 baud, 8 data bits, 1 stop bit, no parity, no flow
  // control; a read returns at once with what is waiting.
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  tio.c_iflag |= IGNBRK;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, B9600) != 0 || cfsetospeed(&tio, B9600) != 0) Fail("refused 9600 baud", errno);
  if (tcsetattr(fd.get(), TCSANOW, &tio) != 0) FailOpening("set its line settings", errno);

  // DTR and RTS held inactive. A device without modem lines (a
  // pseudo-terminal) refuses these calls, which is no failure.
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(fd.get(), TIOCMBIC, &lines) != 0) {
    int e = errno;
    if (e != ENOTTY && e != EINVAL && e != ENOTSUP) FailOpening("clear DTR and RTS", e);
  }

  open_ = std::make_unique<OpenDevice>(OpenDevice{std::move(fd)});
}

void TComPort::Close() {
  if (!open_) return;
  ioctl(open_->fd.get(), TIOCNXCL);
  open_.reset();
}

void TComPort::RequireOpen(const char* operation) const {
  if (!open_) throw EComPort(Port + ": cannot " + operation + ": the port is not open");
}

int32_t TComPort::InputCount() {
  RequireOpen("count the waiting bytes");
  int n = 0;
  if (ioctl(open_->fd.get(), FIONREAD, &n) != 0) FailIo("count the waiting bytes", errno);
  if (n == 0) {
    pollfd p{open_->fd.get(), POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) FailIo("count the waiting bytes", EIO);
  }
  return n;
}

int32_t TComPort::Write(const uint8_t* data, int32_t n) {
  RequireOpen("write");
  if (n <= 0) return 0;
  const std::chrono::milliseconds limit(WriteMsPerByte * int64_t{n} + WriteMsConstant);
  const auto deadline = Clock::now() + limit;
  int32_t done = 0;
  while (done < n) {
    ssize_t w = ::write(open_->fd.get(), data + done, static_cast<size_t>(n - done));
    if (w > 0) {
      done += static_cast<int32_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) FailIo("write", errno);
    // The output queue is full: wait until it takes more or the time is up.
    const auto left = MsLeft(deadline);
    if (left <= 0) Fail(StalledText(n - done, n, limit));
    pollfd p{open_->fd.get(), POLLOUT, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno != EINTR) FailIo("wait to write", errno);
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) FailIo("write", EIO);
  }
  const Drained drained = DrainUntil(open_->fd.get(), deadline);
  if (drained.error != 0) FailIo("wait for its bytes to go out", drained.error);
  if (drained.queued > 0) Fail(StalledText(drained.queued, n, limit));
  return done;
}

int32_t TComPort::Read(uint8_t* data, int32_t n) {
  RequireOpen("read");
  if (n <= 0) return 0;
  for (;;) {
    ssize_t r = ::read(open_->fd.get(), data, static_cast<size_t>(n));
    if (r >= 0) return static_cast<int32_t>(r);
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return 0;
    FailIo("read", errno);
  }
}

void TComPort::PurgeInput() {
  RequireOpen("clear the input queue");
  if (tcflush(open_->fd.get(), TCIFLUSH) != 0) FailIo("clear the input queue", errno);
}

void TComPort::PurgeOutput() {
  RequireOpen("clear the output queue");
  if (tcflush(open_->fd.get(), TCOFLUSH) != 0) FailIo("clear the output queue", errno);
}
