/*
 * Takes the place of ioctl for the whole process: modem-line requests are recorded under a mutex
 * and can be made to fail once, and other calls pass straight through. The record and a pending
 * error are global, so they last until Reset.
 */
#include "ModemLines.h"

#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <mutex>
#include <utility>

namespace modem {
namespace {

std::mutex Mutex;
std::vector<Call> Seen;
int NextError = 0;

}  // namespace

std::vector<Call> Calls() {
  std::lock_guard lock(Mutex);
  return Seen;
}

void Reset() {
  std::lock_guard lock(Mutex);
  Seen.clear();
  NextError = 0;
}

void FailNext(int error) {
  std::lock_guard lock(Mutex);
  NextError = error;
}

}  // namespace modem

// The program's own calls reach this definition before the C library's.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  using Real = int (*)(int, unsigned long, ...);
  // RTLD_NEXT skips this definition; calling ioctl by name here would recurse without end.
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ioctl"));
  if (request == TIOCMBIC || request == TIOCMBIS || request == TIOCMSET) {
    struct stat st {};
    fstat(fd, &st);
    std::lock_guard lock(modem::Mutex);
    modem::Seen.push_back({st.st_rdev, request, argument ? *static_cast<const int*>(argument) : 0});
    if (modem::NextError != 0) {
      // The exchange clears the pending error, so just one call fails; it is already in the record
      // by then.
      errno = std::exchange(modem::NextError, 0);
      return -1;
    }
  }
  return real(fd, request, argument);
}
