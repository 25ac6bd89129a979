/*
 * Runs a link's serving thread and sends its answers so that a stop request can interrupt the
 * waits between bytes. Raising the signal sets a flag and makes an event descriptor readable,
 * which wakes a poll on it; the thread is then joined and the signal lowered for the next start.
 * Open comes before the thread starts and Close after it has ended, so the descriptors do not
 * change hands while Serve() runs.
 */
#include "ServedLink.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sim {

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (!fd_) throw std::runtime_error(SystemError("simulator: cannot make an event descriptor"));
}

void StopSignal::Raise() {
  // The flag is set before the write, so a thread woken by the descriptor already finds it true.
  stop_ = true;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd_.get(), &one, sizeof one);
}

void StopSignal::Lower() {
  uint64_t value;
  // Reading resets the event counter to zero; otherwise the next thread's first poll would return
  // at once.
  [[maybe_unused]] ssize_t n = ::read(fd_.get(), &value, sizeof value);
  stop_ = false;
}

bool StopSignal::Sleep(std::chrono::milliseconds d, int watched) {
  if (d.count() <= 0) return !stop_;
  // No events are requested for `watched` because poll reports POLLHUP regardless. With -1 only
  // the first entry is polled, and the second's revents stays 0.
  pollfd p[2] = {{fd_.get(), POLLIN, 0}, {watched, 0, 0}};
  ::poll(p, watched >= 0 ? 2 : 1, static_cast<int>(d.count()));
  return !stop_ && !(p[1].revents & POLLHUP);
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    // A pseudo-terminal is not a socket, so send fails with ENOTSOCK and plain write takes over;
    // for sockets MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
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

bool HungUp(int master) {
  pollfd p{master, 0, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

bool SendBytes(Instrument& inst, StopSignal& stop, int fd, const std::vector<uint8_t>& bytes, bool pty) {
  if (bytes.empty()) return true;
  const int watched = pty ? fd : -1;
  if (!stop.Sleep(inst.Late(), watched)) return false;
  auto gap = inst.Gap();
  if (gap.count() <= 0) {
    if (pty && HungUp(fd)) return false;
    inst.Sent(bytes.data(), bytes.size());
    return WriteAll(fd, bytes.data(), bytes.size());
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The gap falls between bytes only: 3 bytes with a 10 ms gap take two waits, 20 ms.
    if (i > 0 && !stop.Sleep(gap, watched)) return false;
    if (pty && HungUp(fd)) return false;
    inst.Sent(&bytes[i], 1);
    if (!WriteAll(fd, &bytes[i], 1)) return false;
  }
  return true;
}

void ServedLink::Unplug() {
  std::lock_guard lock(plugMutex_);
  if (!plugged_) return;
  // The thread is joined while the mutex is held and before Close(), so Serve() must not call
  // Unplug() or Replug() itself.
  StopThread();
  Close();
  plugged_ = false;
}

void ServedLink::Replug() {
  std::lock_guard lock(plugMutex_);
  if (plugged_) return;
  Open();
  StartThread();
  plugged_ = true;
}

void ServedLink::Start() {
  // Open() and Serve() are virtual, so a derived class has to call this once its own members are
  // ready.
  Open();
  StartThread();
  plugged_ = true;
}

void ServedLink::StopThread() {
  // Makes a repeated call harmless, as when the destructor follows Unplug().
  if (!thread_.joinable()) return;
  stop_.Raise();
  thread_.join();
  stop_.Lower();
}

}  // namespace sim
