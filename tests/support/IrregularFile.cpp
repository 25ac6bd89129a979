/*
 * Makes one non-regular file when constructed and takes its name away when destroyed, choosing the
 * system calls by kind. A failed call throws nothing: made_ stays false, so a test has to ask
 * Made() before relying on the file.
 */
#include "IrregularFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

const char* IrregularKindName(IrregularKind kind) {
  switch (kind) {
    case IrregularKind::Folder: return "folder";
    case IrregularKind::NamedPipe: return "named pipe";
    case IrregularKind::Terminal: return "device";
    case IrregularKind::Socket: return "socket";
  }
  return "?";
}

IrregularFile::IrregularFile(IrregularKind kind, std::string path) : kind_(kind), path_(std::move(path)) {
  switch (kind) {
    case IrregularKind::Folder:
      made_ = ::mkdir(path_.c_str(), 0700) == 0;
      break;
    case IrregularKind::NamedPipe:
      made_ = ::mkfifo(path_.c_str(), 0600) == 0;
      break;
    case IrregularKind::Terminal:
      fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      // The far end can be opened only after grantpt and unlockpt, so the link comes last; the
      // chain stops at the first failure.
      made_ = fd_ >= 0 && ::grantpt(fd_) == 0 && ::unlockpt(fd_) == 0 && ::symlink(::ptsname(fd_), path_.c_str()) == 0;
      break;
    case IrregularKind::Socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // The ending zero needs room too: in Linux's 108-byte sun_path, 107 characters fit, while
      // 108 leave made_ false.
      if (path_.size() >= sizeof address.sun_path) break;
      std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
      fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      made_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(fd_, 1) == 0;
      break;
    }
  }
}

IrregularFile::~IrregularFile() {
  if (kind_ == IrregularKind::Folder) ::rmdir(path_.c_str());
  else ::unlink(path_.c_str());
  if (fd_ >= 0) ::close(fd_);
}
