/*
 * Starts a child process with its two output streams led into pipes and its input taken from
 * /dev/null, then gathers both streams until they end or the time limit passes. After that the
 * child is reaped and its wait status becomes an exit status, or -1 when it was killed or ended by
 * a signal. The pipes are close-on-exec, so the child keeps only the copies made on descriptors 1
 * and 2.
 */
#include "CliRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace {

struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    if (pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  void CloseWriteEnd() {
    close(fd[1]);
    fd[1] = -1;
  }
};

}  // namespace

CliRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment, int limitSeconds,
                  const std::function<void(int pid)>& started) {
  Pipe out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (const auto& [k, v] : environment) envStore.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  if (started) started(pid);
  // The parent has to give up its write ends: while one is open, read never reports the end of the
  // stream, and the loop would run on to the deadline.
  out.CloseWriteEnd();
  err.CloseWriteEnd();

  CliRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  bool outOpen = true, errOpen = true, killed = false;
  while (outOpen || errOpen) {
    pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
    // Both pipes are watched together, so a child that fills one is not stuck while the other is
    // read. The 200 ms limit brings a silent child back to the deadline check.
    const int ready = poll(fds, 2, 200);
    if (ready < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
      else (i == 0 ? outOpen : errOpen) = false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  run.status = !killed && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return run;
}
