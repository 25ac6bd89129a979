/*
 * Runs a step or a command without root's rights, or directly when the process is not root.
 * RunUnprivileged forks, drops the ids in the child and carries the step's text or an error
 * message back through a pipe; the exit status tells the parent which it got. As root, the step
 * works on a copy of the process, so variables it changes stay unchanged for the caller.
 */
#include "Unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

constexpr const char* Setpriv = "/usr/bin/setpriv";

// Groups first, then the group id, then the user id: once the user id is
// gone, the others can no longer be changed.
bool DropToUnprivileged() {
  return setgroups(0, nullptr) == 0 && setresgid(UnprivilegedId, UnprivilegedId, UnprivilegedId) == 0 &&
         setresuid(UnprivilegedId, UnprivilegedId, UnprivilegedId) == 0;
}

void WriteAll(int fd, const std::string& text) {
  // write may take only part of the text, so each round continues after the bytes already sent.
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

bool RunningAsRoot() { return geteuid() == 0; }

std::string RunUnprivileged(const std::function<std::string()>& step) {
  if (!RunningAsRoot()) return step();
  int fd[2];
  if (pipe(fd) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (child == 0) {
    close(fd[0]);
    if (!DropToUnprivileged()) {
      WriteAll(fd[1], std::string("cannot become uid 65534: ") + std::strerror(errno));
      _exit(2);
    }
    int status = 0;
    try {
      WriteAll(fd[1], step());
    } catch (const std::exception& e) {
      WriteAll(fd[1], std::string("the step raised: ") + e.what());
      status = 3;
    }
    // No exit handlers: they belong to the test process, not to this copy.
    _exit(status);
  }
  // While the parent held this write end open, its read loop would never see the end of the text.
  close(fd[1]);
  std::string text;
  char buffer[4096];
  // Reading comes before waitpid: a child with more text than the pipe holds would otherwise block
  // in write while the parent waited for it.
  for (ssize_t n; (n = read(fd[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd[0]);
  int wstatus = 0;
  while (waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0)
    throw std::runtime_error("the unprivileged step failed: " + (text.empty() ? "it ended abnormally" : text));
  return text;
}

std::vector<std::string> UnprivilegedCommand(const std::vector<std::string>& command) {
  if (!RunningAsRoot()) return command;
  // The closing -- ends setpriv's own options, so a dash in the command is not taken for one.
  std::vector<std::string> wrapped{Setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  wrapped.insert(wrapped.end(), command.begin(), command.end());
  return wrapped;
}
