/*
 * Reads a whole regular file through POSIX calls and tells why when it cannot. ReadRegularFile
 * checks the name with RegularFileKind, opens it, checks the descriptor again and reads to the
 * end. Failed calls go straight to SystemFailure, before another call can change errno.
 */
#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string OtherKind(mode_t mode) {
  if (S_ISDIR(mode)) return "this is a folder, not a regular file";
  if (S_ISFIFO(mode)) return "this is a named pipe, not a regular file";
  if (S_ISSOCK(mode)) return "this is a socket, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "this is a device, not a regular file";
  return "this is not a regular file";
}

FileRead SystemFailure(int error, std::string& why) {
  why = std::strerror(error);
  // ENOTDIR means a folder in the path is really a file, so nothing can exist under that name.
  return error == ENOENT || error == ENOTDIR ? FileRead::Missing : FileRead::Failed;
}

}  // namespace

FileRead RegularFileKind(const std::string& path, std::string& why) {
  why.clear();
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file passes.
  if (::stat(path.c_str(), &info) != 0) return SystemFailure(errno, why);
  if (!S_ISREG(info.st_mode)) {
    why = OtherKind(info.st_mode);
    return FileRead::NotRegular;
  }
  return FileRead::Done;
}

FileRead ReadRegularFile(const std::string& path, std::string& bytes, std::string& why) {
  bytes.clear();
  // The kind is looked at before the open, so that nothing else is opened,
  // and once more on what was opened (without waiting), in case the name
  // was given to something else in between.
  if (const FileRead kind = RegularFileKind(path, why); kind != FileRead::Done) return kind;
  struct stat info {};
  // O_NONBLOCK keeps a pipe swapped in meanwhile from waiting for a writer; O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return SystemFailure(errno, why);
  FileRead result = FileRead::Done;
  if (::fstat(fd, &info) != 0) {
    result = SystemFailure(errno, why);
  } else if (!S_ISREG(info.st_mode)) {
    why = OtherKind(info.st_mode);
    result = FileRead::NotRegular;
  } else {
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result = SystemFailure(errno, why);
        // Drops the part already read, so a failure leaves no half file.
        bytes.clear();
        break;
      }
      if (n == 0) break;
      bytes.append(chunk, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return result;
}
