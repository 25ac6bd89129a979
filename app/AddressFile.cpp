#include "AddressFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "ComPort.h"  // FileDescriptor

namespace {

constexpr const char* AccessRefusedText = "Dateizugriff verweigert";
constexpr const char* IoErrorFormat = "E/A-Fehler ";

}  // namespace

std::string AddressFileErrorText(int error) {
  if (error == EACCES || error == EPERM) return AccessRefusedText;
  return IoErrorFormat + std::to_string(error);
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
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return AddressFileErrorText(errno);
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
