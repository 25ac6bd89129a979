// Start-up time and idle memory of the editor on the offscreen platform.
//
//   lw_app_bench            runs the start-up ten times, each in a fresh
//                           process, then starts linewright beside this
//                           program and reads its resident memory after 3 s
//   lw_app_bench --once     one start-up in this process; prints milliseconds
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "LinkOpen.h"
#include "LinkState.h"
#include "qt/AdressenMain.h"

namespace {

const auto ProcessStart = std::chrono::steady_clock::now();

int Once(int argc, char** argv) {
  LinkStartup();
  QApplication app(argc, argv);
  TForm1 form(QCoreApplication::applicationDirPath(), {"linewright"});
  form.Timer1->stop();
  form.show();
  if (!QTest::qWaitForWindowExposed(&form, 5000)) return 1;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - ProcessStart).count();
  std::printf("%.2f\n", ms);
  return 0;
}

// Runs a child with QT_QPA_PLATFORM=offscreen; its pid, and its standard
// output in *out (the read end of a pipe) when asked for.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, int* out) {
  int fds[2] = {-1, -1};
  if (out && pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (out) dup2(fds[1], STDOUT_FILENO), close(fds[0]), close(fds[1]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (out) close(fds[1]), *out = fds[0];
  return pid;
}

std::string Folder(const char* self) {
  std::string path = self;
  char resolved[4096];
  ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
  if (n > 0) resolved[n] = 0, path = resolved;
  return path.substr(0, path.rfind('/'));
}

long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--once") == 0) return Once(argc, argv);

  const std::string folder = Folder(argv[0]);
  std::vector<double> times;
  for (int run = 0; run < 10; ++run) {
    int out = -1;
    const pid_t pid = Spawn(folder + "/lw_app_bench", {"--once"}, &out);
    std::string text;
    char buffer[128];
    for (ssize_t n; (n = read(out, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(out);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) times.push_back(std::stod(text));
  }
  if (times.empty()) {
    std::fprintf(stderr, "no start-up succeeded\n");
    return 1;
  }
  std::sort(times.begin(), times.end());
  std::printf("start to window shown: median %.1f ms, min %.1f ms, max %.1f ms (%zu runs)\n",
              times[times.size() / 2], times.front(), times.back(), times.size());

  const pid_t editor = Spawn(folder + "/linewright", {}, nullptr);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long rss = ResidentKiB(editor);
  kill(editor, SIGTERM);
  waitpid(editor, nullptr, 0);
  std::printf("idle linewright after 3 s: VmRSS %ld KiB\n", rss);
  return rss > 0 ? 0 : 1;
}
