// How much the 20 ms polling of the timed receives adds to one request and
// answer over a pseudo-terminal, what a receive that waits its whole time
// costs in CPU time, and a type 6 read (address block and area) of the
// simulated instrument through COM2 beside the same read through port 0 on an
// adapter of the kernel's own driver (a fake system tree around the
// simulator's pseudo-terminal; no vendor library on the search path). A
// timing program, run by hand:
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
#include "D2xx.h"
#include "GacCommand.h"
#include "Instrument.h"
#include "KernelAdapterTree.h"
#include "Link.h"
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

// Connects to port (COM2 or port 0) and reads the type 6 instrument's address
// block and area rounds times; false when an exchange failed.
bool TimeReads(int32_t port, int rounds, const char* what) {
  ResetLink();
  ResetGacState();
  ReplyTimeout = 200;
  LastPort = PreferredPort = port;
  auto t0 = Clock::now();
  if (!GacCommand(G_Connect1) || ActivePort != port) {
    std::fprintf(stderr, "%s: no instrument found on port %d\n", what, port);
    return false;
  }
  const double connect = Ms(Clock::now() - t0);
  std::vector<double> reads;
  for (int i = 0; i < rounds; ++i) {
    t0 = Clock::now();
    if (!GacCommand(G_GetEEPUhrAdr) || !GacCommand(G_GetUhr)) {
      std::fprintf(stderr, "%s: the read failed\n", what);
      return false;
    }
    reads.push_back(Ms(Clock::now() - t0));
  }
  CloseLink();
  std::printf("%-44s connect %7.2f ms\n", what, connect);
  Report((std::string(what) + ": read").c_str(), reads);
  return true;
}

// The same simulated type 6 instrument through COM2, then behind an adapter
// of the kernel's driver on port 0.
bool CompareReads(int rounds) {
  sim::TempDir dir;
  setenv("HIDBRIDGE_VIRTUAL_DIR", dir.Path().c_str(), 1);
  setenv("LINEWRIGHT_COM1", (dir.Path() + "/absent").c_str(), 1);
  sim::Instrument inst(sim::Options{});
  auto link = sim::Serve(inst, sim::LinkKind::Com, dir.Path());
  KernelAdapterTree tree(dir.Path() + "/root");
  setenv("LINEWRIGHT_SYSROOT", (dir.Path() + "/empty").c_str(), 1);
  setenv("LINEWRIGHT_COM2", link->Path().c_str(), 1);
  if (!TimeReads(2, rounds, "type 6 read, COM2")) return false;
  tree.Add("ttyUSB0", link->Path(), "GAC-USB");
  setenv("LINEWRIGHT_SYSROOT", tree.Root().c_str(), 1);
  setenv("LINEWRIGHT_COM2", (dir.Path() + "/absent").c_str(), 1);
  if (!TimeReads(0, rounds, "type 6 read, port 0 (kernel driver)")) return false;
  if (d2xx::Bound != d2xx::Backend::KernelDriver) {
    std::fprintf(stderr, "the vendor's library served port 0, not the kernel's driver\n");
    return false;
  }
  return true;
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
  CloseLink();
  close(master);

  const bool read = CompareReads(rounds);
  LinkShutdown();
  return read ? 0 : 1;
}
