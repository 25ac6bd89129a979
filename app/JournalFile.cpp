// The journal's file on Linux: O_APPEND, so each entry lands whole at the
// end even when two programs append at once.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Journal.h"
#include "Utf8Path.h"

std::string LoginName() {
  if (const passwd* user = getpwuid(getuid()); user && user->pw_name) return user->pw_name;
  for (const char* variable : {"LOGNAME", "USER"})
    if (const char* name = std::getenv(variable); name && *name) return name;
  return "";
}

std::string AppendLine(const std::string& path, const std::string& text) {
  std::error_code ec;
  const std::filesystem::path folder = PathFromUtf8(path).parent_path();
  std::filesystem::create_directories(folder, ec);
  if (ec) return "cannot create the folder " + Utf8FromPath(folder) + ": " + ec.message();
  // O_NONBLOCK: a fifo put in the journal's place must not hold up a write.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) return std::strerror(errno);
  std::string error;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "not a regular file";
  } else {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0) error = std::strerror(errno);
    else if (static_cast<size_t>(n) != text.size()) error = "only part of the entry was written (the disk is full?)";
  }
  if (close(fd) != 0 && error.empty()) error = std::strerror(errno);
  return error;
}
