/*
 * Creates a folder, pipe, terminal link or listening socket at the given path and holds any
 * descriptor behind it until destruction. Errors are reported only through Made(), which turns
 * true once the last call for that kind has succeeded.
 */
#include "SpecialFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

const char* SpecialKindName(SpecialKind kind) {
  switch (kind) {
    case SpecialKind::Folder: return "folder";
    case SpecialKind::NamedPipe: return "named pipe";
    case SpecialKind::Terminal: return "device";
    case SpecialKind::Socket: return "socket";
  }
  return "?";
}

SpecialFile::SpecialFile(SpecialKind kind, std::string path) : kind_(kind), path_(std::move(path)) {
  switch (kind) {
    case SpecialKind::Folder:
      made_ = ::mkdir(path_.c_str(), 0700) == 0;
      break;
    case SpecialKind::NamedPipe:
      made_ = ::mkfifo(path_.c_str(), 0600) == 0;
      break;
    case SpecialKind::Terminal:
      fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      made_ = fd_ >= 0 && ::grantpt(fd_) == 0 && ::unlockpt(fd_) == 0 && ::symlink(::ptsname(fd_), path_.c_str()) == 0;
      break;
    case SpecialKind::Socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path_.size() >= sizeof address.sun_path) break;
      // The extra byte copies the ending zero; the check above has made sure that it fits.
      std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
      fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      made_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(fd_, 1) == 0;
      break;
    }
  }
}

// A folder needs rmdir because unlink refuses it. For a terminal, unlink removes just the link,
// and closing fd_ then gives up the pseudo-terminal.
SpecialFile::~SpecialFile() {
  if (kind_ == SpecialKind::Folder) ::rmdir(path_.c_str());
  else ::unlink(path_.c_str());
  if (fd_ >= 0) ::close(fd_);
}
