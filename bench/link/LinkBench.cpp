// How much the 20 ms polling of the timed receives adds to one request and
// answer over a pseudo-terminal, and what a receive that waits its whole time
// costs in CPU time. A timing program, run by hand:
//   build/bin/bench_link [rounds]
#include <poll.h>
#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ComPort.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "Transport.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void Report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  std::printf("%-44s mean %7.2f ms  median %7.2f ms  min %7.2f  max %7.2f  (n=%zu)\n", what, sum / v.size(),
              v[v.size() / 2], v.front(), v.back(), v.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 50;
  int master = -1, slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return 1;
  close(slave);
  setenv("LINEWRIGHT_COM1", name, 1);
  setenv("LINEWRIGHT_CONFIG", "/nonexistent/linewright.conf", 1);

  LinkStartup();
  ReplyTimeout = 200;
  if (!OpenLink(1)) {
    std::fprintf(stderr, "cannot open the pseudo-terminal %s\n", name);
    return 1;
  }

  // The instrument's side: answers every byte at once with the byte and a zero.
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    uint8_t b[64];
    while (!stop) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      ssize_t r = read(master, b, sizeof b);
      for (ssize_t i = 0; i < r; ++i) {
        uint8_t answer[2] = {b[i], 0};
        if (write(master, answer, 2) != 2) return;
      }
    }
  });

  std::vector<double> byteRound, untilRound, raw;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    SendByte(0x41);
    ReceiveByte();
    byteRound.push_back(Ms(Clock::now() - t0));
    uint8_t rest;
    ReceiveCount(&rest, 1);  // the zero that followed

    uint8_t buffer[8];
    t0 = Clock::now();
    SendByte(0x42);
    ReceiveUntil(buffer, 8, 0x00);
    untilRound.push_back(Ms(Clock::now() - t0));

    // The same exchange read as soon as the answer is there: the line's own cost.
    t0 = Clock::now();
    SendByte(0x43);
    while (LinkInputCount() < 2) {
      pollfd p{-1, 0, 0};
      poll(&p, 0, 0);
    }
    ReadBytes(buffer, 2);
    raw.push_back(Ms(Clock::now() - t0));
  }
  Report("SendByte + ReceiveByte (answer at once)", byteRound);
  Report("SendByte + ReceiveUntil (answer at once)", untilRound);
  Report("SendByte + busy read (no polling)", raw);

  // Silence: receives that wait their whole time.
  stop = true;
  peer.join();
  for (const char* which : {"ReceiveCount", "ReceiveUntil"}) {
    std::vector<double> cpu, wall;
    for (int i = 0; i < 10; ++i) {
      uint8_t buffer[8];
      const double c0 = ThreadCpuMs();
      const auto t0 = Clock::now();
      if (std::string(which) == "ReceiveCount")
        ReceiveCount(buffer, 8);
      else
        ReceiveUntil(buffer, 8, 0x00);
      wall.push_back(Ms(Clock::now() - t0));
      cpu.push_back(ThreadCpuMs() - c0);
    }
    Report((std::string(which) + " waiting 200 ms: wall").c_str(), wall);
    Report((std::string(which) + " waiting 200 ms: CPU").c_str(), cpu);
  }
  LinkShutdown();
  close(master);
  return 0;
}
