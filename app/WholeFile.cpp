// Files written whole on Linux: a temporary file created exclusively in the
// target's folder, write, fsync, close, then rename over the target, or a
// rename that refuses to replace (a hard link where the file system has no
// such rename) for a new file.
#include "WholeFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

#include "FileDescriptor.h"
#include "RegularFile.h"

namespace {

constexpr const char* AccessRefusedText = "Dateizugriff verweigert";
constexpr const char* IoErrorFormat = "E/A-Fehler ";
// Names tried for a new file before giving up.
constexpr int MostTakenNames = 1000;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The error of a step after the first, naming the step.
std::string StepError(int error, const char* step) { return FileErrorText(error) + ", while " + step; }

// A temporary file beside the target that is removed again unless it was
// given its name.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Created exclusively (".<name>.<pid>-<n>.tmp"), with the permissions a
  // new file gets. "" when done, else the error.
  std::string Create(const std::string& folder, const std::string& name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < MostTakenNames; ++attempt) {
      path_ = folder + "/." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd_ >= 0) return {};
      if (errno != EEXIST) break;
    }
    const int error = errno;
    path_.clear();
    return FileErrorText(error);
  }

  // Writes, flushes to the disk and closes, looking at every step; "" when
  // done, else the error.
  std::string Fill(const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd_, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      // A write that takes nothing and names no reason: the disk is full.
      if (n <= 0) return StepError(n < 0 ? errno : ENOSPC, "writing");
      done += static_cast<size_t>(n);
    }
    if (::fsync(fd_) != 0) return StepError(errno, "flushing to the disk");
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return StepError(errno, "closing");
    return {};
  }

  // Gives the file the permissions and owner of the one it replaces, as far
  // as this user may (a file of one's own keeps them all).
  void LikeExisting(const struct stat& existing) {
    ::fchmod(fd_, existing.st_mode & 07777);
    if (::fchown(fd_, existing.st_uid, existing.st_gid) != 0) {
      // Not this user's to give: the file stays this user's.
    }
  }

  const std::string& Path() const { return path_; }
  // The file has its name now: nothing to remove.
  void Named() { path_.clear(); }

 private:
  int fd_ = -1;
  std::string path_;
};

// The folder's entry of the new name reaches the disk too; a folder that
// cannot be flushed (some file systems refuse it) is no failure of the file.
void FlushFolder(const std::string& folder) {
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

}  // namespace

std::string FileErrorText(int error) {
  const std::string text = error == EACCES || error == EPERM ? AccessRefusedText : IoErrorFormat + std::to_string(error);
  return text + ": " + std::generic_category().message(error);
}

std::string NotRegularFileText(std::string_view kind) {
  return std::string(AccessRefusedText) + ": this is " + std::string(kind) + ", not a regular file";
}

std::string RefusedTarget(const std::string& path) {
  std::string why;
  return RegularFileKind(path, why) == FileRead::NotRegular ? std::string(AccessRefusedText) + ": " + why
                                                             : std::string();
}

std::string RefusedOpened(std::intptr_t handle) {
  // The name was given to something else since RefusedTarget looked at it.
  struct stat info {};
  if (::fstat(static_cast<int>(handle), &info) != 0) return FileErrorText(errno);
  return S_ISREG(info.st_mode) ? std::string() : NotRegularFileText("not a regular file");
}

std::string WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
  if (std::string refused = RefusedTarget(path); !refused.empty()) return refused;
  // A symbolic link to a file: the file it names is replaced, the link stays.
  std::string target = path;
  struct stat existing {};
  bool exists = ::stat(path.c_str(), &existing) == 0;
  if (struct stat link {}; exists && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) target = resolved;
  }
  const std::string folder = FolderOf(target);
  TemporaryFile temporary;
  if (std::string error = temporary.Create(folder, NameOf(target)); !error.empty()) return error;
  if (exists) temporary.LikeExisting(existing);
  if (std::string error = temporary.Fill(data, size); !error.empty()) return error;
  if (::rename(temporary.Path().c_str(), target.c_str()) != 0) return StepError(errno, "renaming it into place");
  temporary.Named();
  FlushFolder(folder);
  return {};
}

NewFile WriteNew(const std::string& folder, const std::string& stem, const std::string& ext, const uint8_t* data,
                 size_t size) {
  NewFile result;
  TemporaryFile temporary;
  if (std::string error = temporary.Create(folder, stem + ext); !error.empty()) {
    result.error = error;
    return result;
  }
  if (std::string error = temporary.Fill(data, size); !error.empty()) {
    result.error = error;
    return result;
  }
  for (int n = 1; n <= MostTakenNames; ++n) {
    const std::string path = folder + "/" + stem + (n == 1 ? "" : "-" + std::to_string(n)) + ext;
    // The name is taken only while it is free; a file system without such
    // a rename takes a hard link, which never replaces either.
    int error = 0;
    if (::renameat2(AT_FDCWD, temporary.Path().c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
      temporary.Named();
    } else if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
      if (::link(temporary.Path().c_str(), path.c_str()) != 0) error = errno;
    } else {
      error = errno;
    }
    if (error == EEXIST) continue;
    if (error != 0) {
      result.error = StepError(error, "giving it its name");
      return result;
    }
    FlushFolder(folder);
    result.path = path;
    return result;
  }
  result.error = "every name for " + stem + ext + " is taken";
  return result;
}
