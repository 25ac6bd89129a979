// The worker's own time against the simulated instrument, without the window's
// one-second ticks: from the instrument becoming reachable to its lines taken
// over (two passes), from "Save to instrument" to the result box (one pass,
// the 300 ms before the box included) with the read-back of the lines that
// the window does and without it (the command line's --no-verify), each
// beside the least time that the protocol's own waits allow; then the CPU
// time of the idle presence checks, one a second, over a minute.
//
//   lw_app_worker_bench [--idle-seconds N]     (default 60; 0 skips it)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "AddressLines.h"
#include "FormState.h"
#include "GacCommand.h"
#include "InstrumentWorker.h"
#include "Instrument.h"
#include "Link.h"
#include "LinkOpen.h"
#include "LinkState.h"

namespace {

using Clock = std::chrono::steady_clock;

// A host with one thread: every routine runs at once; nothing is shown.
class BenchHost : public WorkerHost {
 public:
  void Synchronize(std::function<void()> routine) override { routine(); }
  void Queue(std::function<void()> routine) override { routine(); }
  void ShowNotification() override { shown = NotifyKind; }
  void ShowStatus(const std::string&) override {}
  void EnableButtons(uint8_t, bool) override {}
  void ShowWriteResult(const std::string&, bool) override {}
  void ShowTakenOverLines() override {}
  uint8_t shown = 0xFF;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Row {
  int type;
  sim::LinkKind kind;
  const char* name;
  double leastWriteMs;  // the waits of the write path and the result delay
};

int Run(int idleSeconds) {
  sim::TempDir dir;
  const std::string config = dir.Path() + "/linewright.conf";
  std::FILE* f = std::fopen(config.c_str(), "w");
  std::fputs("[Firmware]\nSaveConfirmByte=0x5A\n", f);
  std::fclose(f);
  setenv("LINEWRIGHT_CONFIG", config.c_str(), 1);
  setenv("LINEWRIGHT_COM1", (dir.Path() + "/absent").c_str(), 1);
  const std::string none = dir.Path() + "/none";
  std::system(("mkdir -p " + none).c_str());
  setenv("FAKE_FTD2XX_DIR", none.c_str(), 1);
  LinkStartup();

  const std::chrono::milliseconds busy{50};
  const Row rows[] = {
      // type 6: the instrument's store (busy time) before the ready probe answers
      {6, sim::LinkKind::Com, "type 6 (COM)", Ms(busy + ResultDelay)},
      {9, sim::LinkKind::Com, "type 9 (COM)", Ms(SaveDelay + ResultDelay)},
      {10, sim::LinkKind::Hid, "type 10 (HID)", Ms(SaveDelay + ResultDelay)},
  };
  std::printf("%-14s %12s %14s %14s %12s %8s\n", "model", "lines shown", "verified write", "no read-back",
              "least write", "ratio");
  for (const Row& row : rows) {
    ResetAddressLines();
    ResetLink();
    ResetGacState();
    ResetInstrumentWorker();
    LastPort = 2;
    PreferredPort = row.kind == sim::LinkKind::Com ? 2 : 0;
    setenv("HIDBRIDGE_VIRTUAL_DIR", row.kind == sim::LinkKind::Hid ? dir.Path().c_str() : none.c_str(), 1);
    sim::Options options;
    options.type = row.type;
    options.busyTime = busy;
    sim::Instrument inst(options);
    inst.SetLine(0, "Benchmark line");
    BenchHost host;

    const auto reachable = Clock::now();
    auto link = sim::Serve(inst, row.kind, dir.Path());
    setenv("LINEWRIGHT_COM2", link->Path().c_str(), 1);
    WorkerPass(host);  // connect
    WorkerPass(host);  // take over
    const auto shown = Clock::now();
    if (SlotText(NewLines, 0, LineStride) != "Benchmark line") {
      std::fprintf(stderr, "%s: lines not taken over\n", row.name);
      return 1;
    }
    // "Save to instrument" to the result box, the lines read back or not.
    const auto write = [&](const char* line, bool readBack) -> std::optional<Clock::duration> {
      StoreSlotText(NewLines, 0, LineStride, line);
      ReadBackWrites = readBack;
      PendingRequest = WriteRequest;
      const auto pressed = Clock::now();
      WorkerPass(host);
      const auto result = Clock::now();
      if (host.shown != NotifyWriteDone || inst.Line(0) != line) return std::nullopt;
      return result - pressed;
    };
    const auto verified = write("Written by the bench", true);
    const auto unverified = write("Written again", false);
    if (!verified || !unverified) {
      std::fprintf(stderr, "%s: write failed\n", row.name);
      return 1;
    }
    std::printf("%-14s %9.1f ms %11.1f ms %11.1f ms %9.1f ms %8.2f\n", row.name, Ms(shown - reachable), Ms(*verified),
                Ms(*unverified), row.leastWriteMs, Ms(*verified) / row.leastWriteMs);

    if (row.type == 6 && idleSeconds > 0) {
      // The connected program between ticks: one presence check a second.
      const double cpu0 = CpuSeconds();
      const auto start = Clock::now();
      for (int s = 0; s < idleSeconds; ++s) {
        WorkerPass(host);
        std::this_thread::sleep_until(start + std::chrono::seconds(s + 1));
      }
      const double cpu = CpuSeconds() - cpu0;
      std::printf("idle, %d s of presence checks: %.3f s CPU (%.3f %% of one core; this process serves the "
                  "simulator too)\n",
                  idleSeconds, cpu, 100.0 * cpu / idleSeconds);
    }
    CloseLink();
  }
  LinkShutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int idle = 60;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--idle-seconds") == 0) idle = std::atoi(argv[i + 1]);
  return Run(idle);
}
