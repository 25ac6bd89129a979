// Helpers of the link tests: temporary folders, a pseudo-terminal whose
// master side the test plays, log capture, and a fresh link state per test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ComPort.h"
#include "FileDescriptor.h"
#include "LinkOpen.h"
#include "LinkState.h"

// A folder of its own for one test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lw-link-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A pseudo-terminal: the program opens the slave as a COM port, the test
// holds the master as the instrument's side.
class Pty {
 public:
  Pty() {
    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    master_ = FileDescriptor(master);
    ::close(slave);  // the program opens its own
    slavePath_ = name;
  }
  const std::string& SlavePath() const { return slavePath_; }
  int Master() const { return master_.get(); }

  void Send(const std::vector<uint8_t>& bytes) {
    if (::write(master_.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("write to the pseudo-terminal failed");
  }
  // What arrives within the time, up to count bytes.
  std::vector<uint8_t> Receive(size_t count, std::chrono::milliseconds within = std::chrono::seconds(5)) {
    std::vector<uint8_t> got;
    auto deadline = std::chrono::steady_clock::now() + within;
    while (got.size() < count) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{master_.get(), POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      uint8_t buf[512];
      ssize_t r = ::read(master_.get(), buf, std::min(sizeof buf, count - got.size()));
      if (r <= 0) break;
      got.insert(got.end(), buf, buf + r);
    }
    return got;
  }
  void CloseMaster() { master_.reset(); }

 private:
  FileDescriptor master_;
  std::string slavePath_;
};

// Every log line of every level.
struct LogLine {
  int32_t level;
  std::string text;
  bool operator==(const LogLine&) const = default;
};

inline void PointComAt(int32_t n, const std::string& path) {
  setenv(("LINEWRIGHT_COM" + std::to_string(n)).c_str(), path.c_str(), 1);
}

// Waits (bounded) until the link has count bytes waiting.
template <typename CountFn>
bool WaitForCount(CountFn count, int32_t want) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (count() < want) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return count() == want;
}
