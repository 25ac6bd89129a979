// The fake USB serial adapter driver: each adapter is a listening Unix socket
// in $FAKE_FTD2XX_DIR; see docs/simulator.md for the wiring.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Dword = uint32_t;
using Status = uint32_t;

constexpr Status Ok = 0;              // success
constexpr Status InvalidHandle = 1;   // no such handle
constexpr Status DeviceNotFound = 2;  // no adapter with this index or description
constexpr Status DeviceNotOpened = 3; // the far side refused the connection
constexpr Status IoError = 4;         // the far side is gone, or the call was made to fail
constexpr Status InvalidParameter = 6;

constexpr Dword ListNumberOnly = 0x80000000u;
constexpr Dword ListByIndex = 0x40000000u;
constexpr Dword OpenByDescription = 2;
constexpr Dword PurgeRx = 1;
// The driver's descriptions fit into 64 bytes with their zero.
constexpr size_t DescriptionMax = 63;

// The object behind each opaque handle. FT_OpenEx allocates it around a connected socket, and
// FT_Close closes that socket and deletes it, so a handle is dead after FT_Close.
struct Adapter {
  int fd = -1;
  Dword readTimeoutMs = 0;
};

// Opens, appends and closes for each line, so a call's entry is in the file before the call does
// its work. An unset or empty variable turns the log off.
void Record(const std::string& line) {
  const char* path = std::getenv("FAKE_FTD2XX_CALLS");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// Matches whole items of a comma-separated list without trimming, so "FT_Read, FT_Write" does not
// fail FT_Write because of the space. The variable is read at each call, so a forced failure can
// be switched on and off between calls.
bool Failing(const char* name) {
  const char* list = std::getenv("FAKE_FTD2XX_FAIL");
  if (!list) return false;
  std::stringstream s(list);
  std::string item;
  while (std::getline(s, item, ','))
    if (item == name) return true;
  return false;
}

// Joins the name and arguments with single spaces: Line("FT_SetTimeouts", 100, 200) gives
// "FT_SetTimeouts 100 200". Callers cast uint8_t arguments to int, since a stream would print them
// as characters.
template <typename... Args>
std::string Line(const char* name, Args... args) {
  std::ostringstream out;
  out << name;
  ((out << ' ' << args), ...);
  return out.str();
}

// The adapters, in ascending name order: (description, socket path).
std::vector<std::pair<std::string, std::string>> Adapters() {
  std::vector<std::pair<std::string, std::string>> found;
  const char* dir = std::getenv("FAKE_FTD2XX_DIR");
  if (!dir || !*dir) return found;
  std::error_code ec;
  // With the error code, a directory that cannot be opened gives the end iterator, hence no
  // adapters instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string file = entry.path().filename().string();
    // "A.sock" becomes the description "A"; a file named just ".sock" is skipped, as its
    // description would be empty.
    if (file.size() > 5 && file.ends_with(".sock"))
      found.emplace_back(file.substr(0, file.size() - 5), entry.path().string());
  }
  // Directory iteration has no defined order; without the sort an index could mean a different
  // adapter from one call to the next.
  std::sort(found.begin(), found.end());
  return found;
}

int Waiting(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// Peeks, so a waiting byte stays for FT_Read. Zero means the far side closed; a would-block error
// means it is connected but quiet.
bool PeerGone(int fd) {
  char c;
  ssize_t r = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

}  // namespace

extern "C" {

Status FT_ListDevices(void* arg1, void* arg2, Dword flags) {
  if (flags & ListNumberOnly) {
    Record(Line("FT_ListDevices", "count"));
    if (Failing("FT_ListDevices")) return IoError;
    if (!arg1) return InvalidParameter;
    *static_cast<Dword*>(arg1) = static_cast<Dword>(Adapters().size());
    return Ok;
  }
  // In this mode the pointer's own value is the index; it is never dereferenced.
  const auto index = static_cast<Dword>(reinterpret_cast<uintptr_t>(arg1));
  Record(Line("FT_ListDevices", index));
  if (Failing("FT_ListDevices")) return IoError;
  if (!(flags & ListByIndex) || !(flags & OpenByDescription) || !arg2) return InvalidParameter;
  const auto adapters = Adapters();
  if (index >= adapters.size()) return DeviceNotFound;
  std::string d = adapters[index].first.substr(0, DescriptionMax);
  // The copy includes the zero, so arg2 must have room for up to 64 bytes.
  std::memcpy(arg2, d.c_str(), d.size() + 1);
  return Ok;
}

Status FT_OpenEx(void* arg1, Dword flags, void** handle) {
  const char* description = static_cast<const char*>(arg1);
  Record(Line("FT_OpenEx", description ? description : "", flags));
  if (Failing("FT_OpenEx")) return IoError;
  if (flags != OpenByDescription || !description || !handle) return InvalidParameter;
  for (const auto& [name, path] : Adapters()) {
    if (name != description) continue;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return DeviceNotOpened;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path needs its terminating zero within sun_path: where that holds 108 bytes, 107
    // characters fit and 108 are refused.
    if (path.size() >= sizeof addr.sun_path) {
      close(fd);
      return DeviceNotOpened;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // A socket file left without a listener ends here as DeviceNotOpened, whereas a missing file
    // gives DeviceNotFound.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      return DeviceNotOpened;
    }
    *handle = new Adapter{fd, 0};
    return Ok;
  }
  return DeviceNotFound;
}

Status FT_SetBaudRate(void* handle, Dword baud) {
  Record(Line("FT_SetBaudRate", baud));
  if (!handle) return InvalidHandle;
  return Failing("FT_SetBaudRate") ? IoError : Ok;
}

Status FT_SetTimeouts(void* handle, Dword readMs, Dword writeMs) {
  Record(Line("FT_SetTimeouts", readMs, writeMs));
  if (!handle) return InvalidHandle;
  if (Failing("FT_SetTimeouts")) return IoError;
  // Only the read timeout has an effect, in FT_Read; the write timeout is just logged.
  static_cast<Adapter*>(handle)->readTimeoutMs = readMs;
  return Ok;
}

Status FT_SetDataCharacteristics(void* handle, uint8_t wordLength, uint8_t stopBits, uint8_t parity) {
  Record(Line("FT_SetDataCharacteristics", int{wordLength}, int{stopBits}, int{parity}));
  if (!handle) return InvalidHandle;
  return Failing("FT_SetDataCharacteristics") ? IoError : Ok;
}

Status FT_SetFlowControl(void* handle, uint16_t flow, uint8_t xon, uint8_t xoff) {
  Record(Line("FT_SetFlowControl", flow, int{xon}, int{xoff}));
  if (!handle) return InvalidHandle;
  return Failing("FT_SetFlowControl") ? IoError : Ok;
}

Status FT_Close(void* handle) {
  Record("FT_Close");
  if (!handle) return InvalidHandle;
  auto* a = static_cast<Adapter*>(handle);
  close(a->fd);
  delete a;
  // A forced failure is reported after the release, so the handle must not be used again even on
  // IoError.
  return Failing("FT_Close") ? IoError : Ok;
}

Status FT_GetQueueStatus(void* handle, Dword* rxBytes) {
  Record("FT_GetQueueStatus");
  if (!handle || !rxBytes) return InvalidHandle;
  if (Failing("FT_GetQueueStatus")) return IoError;
  const int fd = static_cast<Adapter*>(handle)->fd;
  const int n = Waiting(fd);
  // A count of zero is ambiguous, so only then is the connection probed. Bytes sent before the far
  // side closed are still reported first, and the error follows once they are read.
  if (n < 0 || (n == 0 && PeerGone(fd))) return IoError;
  *rxBytes = static_cast<Dword>(n);
  return Ok;
}

Status FT_Read(void* handle, void* buffer, Dword toRead, Dword* done) {
  Record(Line("FT_Read", toRead));
  if (!handle || !done) return InvalidHandle;
  *done = 0;
  if (Failing("FT_Read")) return IoError;
  auto* a = static_cast<Adapter*>(handle);
  // One deadline covers the whole call, so bytes trickling in do not extend it. With a timeout of
  // 0 the loop takes what has already arrived and returns.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(a->readTimeoutMs);
  auto* out = static_cast<uint8_t*>(buffer);
  while (*done < toRead) {
    ssize_t r = recv(a->fd, out + *done, toRead - *done, MSG_DONTWAIT);
    if (r > 0) {
      *done += static_cast<Dword>(r);
      continue;
    }
    if (r == 0) break;  // far side closed
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return IoError;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A timeout is not an error: the call returns Ok and the caller must compare *done with
    // toRead.
    if (left.count() <= 0) break;
    pollfd p{a->fd, POLLIN, 0};
    // The result is not needed, because the next recv tells data, closure and a quiet line apart.
    poll(&p, 1, static_cast<int>(left.count()));
  }
  return Ok;
}

Status FT_Write(void* handle, const void* buffer, Dword toWrite, Dword* done) {
  Record(Line("FT_Write", toWrite));
  if (!handle || !done) return InvalidHandle;
  *done = 0;
  if (Failing("FT_Write")) return IoError;
  auto* a = static_cast<Adapter*>(handle);
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (*done < toWrite) {
    // MSG_NOSIGNAL turns a closed far side into an error return; otherwise SIGPIPE would end the
    // process. A partial send goes round again, and after a failure *done still holds the bytes
    // already sent.
    ssize_t w = send(a->fd, in + *done, toWrite - *done, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return IoError;
    *done += static_cast<Dword>(w);
  }
  return Ok;
}

Status FT_Purge(void* handle, Dword mask) {
  Record(Line("FT_Purge", mask));
  if (!handle) return InvalidHandle;
  if (Failing("FT_Purge")) return IoError;
  if (mask & PurgeRx) {
    const int fd = static_cast<Adapter*>(handle)->fd;
    uint8_t sink[256];
    // Reads until nothing is waiting: 600 bytes go as 256, 256 and 88, and the next recv fails at
    // once and ends the loop.
    while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
  }
  return Ok;
}

}  // extern "C"
