#include "AddressFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "FileDescriptor.h"
#include "WholeFile.h"

std::string SaveAddressFile(const std::string& path, const LineBuffer& lines) {
  return WriteWhole(path, lines.data(), lines.size());
}

std::string LoadAddressFile(const std::string& path, LineBuffer& lines) {
  // Regular files only: opening a named pipe waits for a writer, and opening
  // a device can wait for it or change its state. The kind is looked at
  // before the open and, on what was opened (never waiting), once more.
  if (std::string refused = RefusedTarget(path); !refused.empty()) return refused;
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file) return FileErrorText(errno);
  if (std::string refused = RefusedOpened(file.get()); !refused.empty()) return refused;

  LineBuffer read{};
  size_t done = 0;
  while (done < read.size()) {
    const ssize_t n = ::read(file.get(), read.data() + done, read.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileErrorText(errno);
    if (n == 0) break;  // end of the file
    done += static_cast<size_t>(n);
  }
  std::copy_n(read.begin(), done, lines.begin());
  return {};
}
