// The system calls of the files written whole on Linux: a temporary file
// created with O_EXCL in the target's folder, write, fsync, close, then
// rename over the target, or a rename that refuses to replace (a hard link
// where the file system has no such rename) for a new file; the folder is
// flushed after the new name.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

#include "FileDescriptor.h"
#include "WholeFile.h"
#include "WholeFileCalls.h"

namespace wholefile {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
std::string Joined(const std::string& folder, const std::string& name) { return folder + "/" + name; }

bool AccessRefused(int error) { return error == EACCES || error == EPERM; }
std::string SystemErrorText(int error) { return std::generic_category().message(error); }

bool PipeByName(const std::string&) { return false; }

unsigned long ProcessId() { return static_cast<unsigned long>(::getpid()); }

// A folder that cannot be flushed (some file systems refuse it) is no
// failure of the file.
void FlushFolder(const std::string& folder) {
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

TemporaryFile::~TemporaryFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  if (!path_.empty()) ::unlink(path_.c_str());
}

Claim TemporaryFile::Open(int& error) {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd >= 0) {
    handle_ = fd;
    return Claim::Done;
  }
  error = errno;
  return error == EEXIST ? Claim::Taken : Claim::Failed;
}

std::string TemporaryFile::CreateReplacing(const std::string& path, std::string& target) {
  // A symbolic link to a file: the file it names is replaced, the link stays.
  target = path;
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (struct stat link {}; exists && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) target = resolved;
  }
  if (std::string error = Create(FolderOf(target), NameOf(target)); !error.empty()) return error;
  if (exists) {
    // The permissions and owner of the file it replaces, as far as this user
    // may (a file of one's own keeps them all).
    const int fd = static_cast<int>(handle_);
    ::fchmod(fd, existing.st_mode & 07777);
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
      // Not this user's to give: the file stays this user's.
    }
  }
  return {};
}

int TemporaryFile::Write(const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(static_cast<int>(handle_), data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing and names no reason: the disk is full.
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int TemporaryFile::Flush() { return ::fsync(static_cast<int>(handle_)) != 0 ? errno : 0; }

int TemporaryFile::Close() {
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  return ::close(fd) != 0 && errno != EINTR ? errno : 0;
}

int TemporaryFile::Replace(const std::string& target) {
  if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
  path_.clear();
  return 0;
}

Claim TemporaryFile::TakeName(const std::string& path, int& error) {
  // The name is taken only while it is free; a file system without such a
  // rename takes a hard link, which never replaces either (the temporary
  // name is removed at the end).
  error = 0;
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
    path_.clear();
  } else if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
    if (::link(path_.c_str(), path.c_str()) != 0) error = errno;
  } else {
    error = errno;
  }
  if (error == 0) return Claim::Done;
  return error == EEXIST ? Claim::Taken : Claim::Failed;
}

}  // namespace wholefile

std::string RefusedOpened(std::intptr_t handle) {
  // The name was given to something else since RefusedTarget looked at it.
  struct stat info {};
  if (::fstat(static_cast<int>(handle), &info) != 0) return FileErrorText(errno);
  return S_ISREG(info.st_mode) ? std::string() : NotRegularFileText("not a regular file");
}
