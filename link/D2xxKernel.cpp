// The adapter functions over the kernel's own USB serial driver (Linux), for
// when the vendor's library is missing. The adapters are the ttys that sysfs
// lists under /sys/bus/usb-serial/devices/ with the ftdi_sio driver, in name
// order; an adapter's description is the product string of its USB device
// (empty when the device has none). An adapter opens as /dev/<tty>, raw, for
// exclusive use, with DTR and RTS lowered as on a COM port, and each setting
// call goes straight to its termios.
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
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ComPort.h"  // TtyRefusal
#include "FileDescriptor.h"
#include "D2xx.h"
#include "SysRoot.h"

namespace d2xx {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The kernel driver of the adapters this backend serves.
constexpr const char* AdapterDriver = "ftdi_sio";

struct Adapter {
  std::string tty;          // ttyUSB0
  std::string description;  // the product string, at most DescriptionMax bytes
};

// One open adapter; the handle the functions hand out points to it.
struct OpenAdapter {
  FileDescriptor fd;
  Dword readMs = 0;
  Dword writeMs = 0;
};

std::vector<Adapter> Adapters() {
  std::vector<Adapter> found;
  for (const std::string& tty : UsbSerialTtys(AdapterDriver)) {
    std::error_code ec;
    const fs::path own = fs::canonical(SystemPath("/sys/bus/usb-serial/devices/" + tty), ec);
    if (ec) continue;
    // The USB device's product string, which sysfs keeps above the interface.
    const std::string product = UsbAttribute(own, "product").value_or("");
    found.push_back({tty, product.substr(0, DescriptionMax)});
  }
  return found;
}

OpenAdapter* Of(Handle handle) { return static_cast<OpenAdapter*>(handle); }

// Opens /dev/<tty> raw for exclusive use, as the vendor's driver holds an
// adapter, with DTR and RTS lowered; an invalid descriptor and, in `why`,
// what the adapter is (in use, no access, ...) when it does not open as a
// terminal.
FileDescriptor OpenTty(const std::string& tty, std::string& why) {
  const auto refuse = [&why](int error) {
    why = TtyRefusal(error) + ": " + std::strerror(error);
    return FileDescriptor();
  };
  FileDescriptor fd(::open(SystemPath("/dev/" + tty).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return refuse(errno);
  struct stat st {};
  termios tio{};
  if (fstat(fd.get(), &st) != 0) return refuse(errno);
  if (!S_ISCHR(st.st_mode)) return refuse(ENOTTY);
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || tcgetattr(fd.get(), &tio) != 0 || ioctl(fd.get(), TIOCEXCL) != 0)
    return refuse(errno);
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(fd.get(), TCSANOW, &tio) != 0) return refuse(errno);
  // DTR and RTS held inactive, as the COM link holds them. A device without
  // modem lines (a pseudo-terminal) refuses the call, which is no failure.
  const int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(fd.get(), TIOCMBIC, &lines) != 0 && errno != ENOTTY && errno != EINVAL && errno != ENOTSUP)
    return refuse(errno);
  return fd;
}

// Reads the tty's settings, lets change() alter them and writes them back.
template <typename Change>
Status Configure(Handle handle, Change change) {
  if (!handle) return InvalidHandle;
  termios tio{};
  if (tcgetattr(Of(handle)->fd.get(), &tio) != 0) return IoError;
  if (const Status s = change(tio); s != Ok) return s;
  return tcsetattr(Of(handle)->fd.get(), TCSANOW, &tio) == 0 ? Ok : IoError;
}

speed_t SpeedOf(Dword baud) {
  static constexpr std::pair<Dword, speed_t> Speeds[] = {
      {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},     {4800, B4800},
      {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
      {230400, B230400}, {460800, B460800}, {500000, B500000}, {921600, B921600}, {1000000, B1000000},
      {1500000, B1500000}, {2000000, B2000000}, {3000000, B3000000}};
  for (const auto& [rate, speed] : Speeds)
    if (rate == baud) return speed;
  return B0;
}

// Milliseconds left until the deadline, at least 0.
int Left(Clock::time_point deadline) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return ms > 0 ? static_cast<int>(ms) : 0;
}

Status KernelListDevices(void* arg1, void* arg2, Dword flags) {
  if (flags == ListNumberOnly) {
    if (!arg1) return InvalidParameter;
    *static_cast<Dword*>(arg1) = static_cast<Dword>(Adapters().size());
    return Ok;
  }
  if (flags != ListByIndexDescription || !arg2) return InvalidParameter;
  const auto index = static_cast<size_t>(reinterpret_cast<uintptr_t>(arg1));
  const auto adapters = Adapters();
  if (index >= adapters.size()) return DeviceNotFound;
  const std::string& d = adapters[index].description;
  std::memcpy(arg2, d.c_str(), d.size() + 1);
  return Ok;
}

Status KernelOpenEx(void* arg1, Dword flags, Handle* handle) {
  if (flags != OpenByDescription || !arg1 || !handle) return InvalidParameter;
  const std::string description(static_cast<const char*>(arg1));
  // Adapters of one make often share their description: the first of them
  // that opens is taken.
  Status result = DeviceNotFound;
  for (const Adapter& a : Adapters()) {
    if (a.description != description) continue;
    std::string why;
    FileDescriptor fd = OpenTty(a.tty, why);
    if (!fd) {
      result = DeviceNotOpened;
      const std::string product = a.description.empty() ? "no product string" : "\"" + a.description + "\"";
      const std::string refusal = "USB serial adapter " + SystemPath("/dev/" + a.tty).string() + " (" + product +
                                  ", driver " + AdapterDriver + ") " + why;
      if (std::find(OpenRefusals.begin(), OpenRefusals.end(), refusal) == OpenRefusals.end())
        OpenRefusals.push_back(refusal);
      continue;
    }
    *handle = new OpenAdapter{std::move(fd)};
    return Ok;
  }
  return result;
}

Status KernelSetBaudRate(Handle handle, Dword baud) {
  return Configure(handle, [baud](termios& tio) {
    const speed_t speed = SpeedOf(baud);
    if (speed == B0 || cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return InvalidBaudRate;
    return Ok;
  });
}

Status KernelSetTimeouts(Handle handle, Dword readMs, Dword writeMs) {
  if (!handle) return InvalidHandle;
  Of(handle)->readMs = readMs;
  Of(handle)->writeMs = writeMs;
  return Ok;
}

Status KernelSetDataCharacteristics(Handle handle, uint8_t wordLength, uint8_t stopBits, uint8_t parity) {
  return Configure(handle, [=](termios& tio) {
    if (wordLength != 7 && wordLength != 8) return InvalidParameter;
    if (stopBits != OneStopBit && stopBits != OneAndAHalfStopBits && stopBits != TwoStopBits) return InvalidParameter;
    if (parity > ParitySpace) return InvalidParameter;
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    tio.c_cflag |= wordLength == 7 ? CS7 : CS8;
    // Termios knows one or two stop bits: one and a half becomes two.
    if (stopBits != OneStopBit) tio.c_cflag |= CSTOPB;
    if (parity != ParityNone) tio.c_cflag |= PARENB;
    if (parity == ParityOdd || parity == ParityMark) tio.c_cflag |= PARODD;
    if (parity == ParityMark || parity == ParitySpace) tio.c_cflag |= CMSPAR;
    return Ok;
  });
}

Status KernelSetFlowControl(Handle handle, uint16_t flow, uint8_t xon, uint8_t xoff) {
  return Configure(handle, [=](termios& tio) {
    if (flow != FlowNone && flow != FlowRtsCts && flow != FlowXonXoff) return InvalidParameter;
    tio.c_cflag &= ~CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (flow == FlowRtsCts) tio.c_cflag |= CRTSCTS;
    if (flow == FlowXonXoff) tio.c_iflag |= IXON | IXOFF;
    tio.c_cc[VSTART] = static_cast<cc_t>(xon);
    tio.c_cc[VSTOP] = static_cast<cc_t>(xoff);
    return Ok;
  });
}

Status KernelClose(Handle handle) {
  if (!handle) return InvalidHandle;
  ioctl(Of(handle)->fd.get(), TIOCNXCL);
  delete Of(handle);
  return Ok;
}

Status KernelGetQueueStatus(Handle handle, Dword* rxBytes) {
  if (!handle || !rxBytes) return InvalidHandle;
  const int fd = Of(handle)->fd.get();
  int n = 0;
  // An adapter pulled out (or a pseudo-terminal whose far side closed) hangs
  // its tty up, and a hung-up tty fails every query.
  if (ioctl(fd, FIONREAD, &n) != 0) return IoError;
  *rxBytes = static_cast<Dword>(n);
  return Ok;
}

Status KernelRead(Handle handle, void* buffer, Dword toRead, Dword* done) {
  if (!handle || !done) return InvalidHandle;
  *done = 0;
  const int fd = Of(handle)->fd.get();
  const auto deadline = Clock::now() + std::chrono::milliseconds(Of(handle)->readMs);
  auto* out = static_cast<uint8_t*>(buffer);
  while (*done < toRead) {
    const ssize_t r = ::read(fd, out + *done, toRead - *done);
    if (r > 0) {
      *done += static_cast<Dword>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN) return IoError;  // EIO: the adapter or the far side is gone
    // Nothing waiting: wait for more until the read timeout. A hung-up tty
    // reads as empty, so its hang-up ends the read.
    pollfd p{fd, POLLIN, 0};
    const int w = poll(&p, 1, Left(deadline));
    if (w == 0) break;
    if (w < 0 && errno != EINTR) return IoError;
    if (w > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return IoError;
  }
  return Ok;
}

Status KernelWrite(Handle handle, const void* buffer, Dword toWrite, Dword* done) {
  if (!handle || !done) return InvalidHandle;
  *done = 0;
  const int fd = Of(handle)->fd.get();
  const auto deadline = Clock::now() + std::chrono::milliseconds(Of(handle)->writeMs);
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (*done < toWrite) {
    const ssize_t w = ::write(fd, in + *done, toWrite - *done);
    if (w > 0) {
      *done += static_cast<Dword>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) return IoError;
    // The output queue is full: wait for room until the write timeout.
    pollfd p{fd, POLLOUT, 0};
    const int r = poll(&p, 1, Left(deadline));
    if (r == 0) break;
    if (r < 0 && errno != EINTR) return IoError;
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return IoError;
  }
  return Ok;
}

Status KernelPurge(Handle handle, Dword mask) {
  if (!handle) return InvalidHandle;
  const int fd = Of(handle)->fd.get();
  if ((mask & PurgeRx) && tcflush(fd, TCIFLUSH) != 0) return IoError;
  if ((mask & PurgeTx) && tcflush(fd, TCOFLUSH) != 0) return IoError;
  return Ok;
}

}  // namespace

bool BindKernelDriver() {
  ListDevices = KernelListDevices;
  OpenEx = KernelOpenEx;
  SetBaudRate = KernelSetBaudRate;
  SetTimeouts = KernelSetTimeouts;
  SetDataCharacteristics = KernelSetDataCharacteristics;
  SetFlowControl = KernelSetFlowControl;
  Close = KernelClose;
  GetQueueStatus = KernelGetQueueStatus;
  Read = KernelRead;
  Write = KernelWrite;
  Purge = KernelPurge;
  return true;
}

}  // namespace d2xx
