#include "AddressFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "ComPort.h"  // FileDescriptor

namespace {

constexpr const char* AccessRefusedText = "Dateizugriff verweigert";
constexpr const char* IoErrorFormat = "E/A-Fehler ";

// What a file that is not a regular one is, in words; empty for a regular file.
std::string OtherKind(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return "this is a folder, not a regular file";
  if (S_ISFIFO(mode)) return "this is a named pipe, not a regular file";
  if (S_ISSOCK(mode)) return "this is a socket, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "this is a device, not a regular file";
  return "this is not a regular file";
}

// A file of another kind is refused as the system refuses to open a folder
// as a file: access refused.
std::string NotRegularText(mode_t mode) { return std::string(AccessRefusedText) + ": " + OtherKind(mode); }

}  // namespace

std::string AddressFileErrorText(int error) {
  const std::string text = error == EACCES || error == EPERM ? AccessRefusedText : IoErrorFormat + std::to_string(error);
  return text + ": " + std::generic_category().message(error);
}

std::string SaveAddressFile(const std::string& path, const LineBuffer& lines) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file) return AddressFileErrorText(errno);
  size_t done = 0;
  while (done < lines.size()) {
    const ssize_t n = ::write(file.get(), lines.data() + done, lines.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing and names no reason: the disk is full.
    if (n <= 0) return AddressFileErrorText(n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  return {};
}

std::string LoadAddressFile(const std::string& path, LineBuffer& lines) {
  // Regular files only: opening a named pipe waits for a writer, and opening
  // a device can wait for it or change its state. The kind is looked at
  // before the open and, on what was opened (never waiting), once more.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return AddressFileErrorText(errno);
  if (!S_ISREG(info.st_mode)) return NotRegularText(info.st_mode);
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file) return AddressFileErrorText(errno);
  if (::fstat(file.get(), &info) != 0) return AddressFileErrorText(errno);
  if (!S_ISREG(info.st_mode)) return NotRegularText(info.st_mode);

  LineBuffer read{};
  size_t done = 0;
  while (done < read.size()) {
    const ssize_t n = ::read(file.get(), read.data() + done, read.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AddressFileErrorText(errno);
    if (n == 0) break;  // end of the file
    done += static_cast<size_t>(n);
  }
  std::copy_n(read.begin(), done, lines.begin());
  return {};
}
