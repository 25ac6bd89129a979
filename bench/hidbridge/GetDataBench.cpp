// Time of a longest reply (L = 15800, 255 data reports) through a virtual
// instrument served on a thread of this program: wall time and CPU time of
// the calling thread per report, and the CPU time of the whole process
// (the device side included).
//
//   hidbridge_bench [EXCHANGES (default 40)] [sock|tcp (default sock)]
//
// The second argument picks the form of the virtual device: the Unix socket
// or the TCP form of the Windows bridge.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BridgeState.h"
#include "HidBridge.h"
#include "TestDevice.h"

namespace {

double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
  const std::string form = argc > 2 ? argv[2] : "sock";
  if (form != "sock" && form != "tcp") {
    std::fprintf(stderr, "the form is sock or tcp, not %s\n", form.c_str());
    return 1;
  }
  TempDir dir;
  ::setenv("HIDBRIDGE_VIRTUAL_DIR", dir.Path().c_str(), 1);
  Instrument instrument;
  instrument.replies["READ_012"] = ReplyStream(15800);
  TestDevice device(dir.File("instrument." + form), InfoText(), instrument.Handler());
  if (HID_FindDevices() != 1 || HID_Open(0) != 1) {
    std::fprintf(stderr, "no virtual instrument: %s\n", LastError.c_str());
    return 1;
  }
  Bytes request = RequestReport("READ_012");
  std::vector<unsigned char> reply(15810);
  // One exchange first, so the greeting is out of the way.
  if (GetData(request.data(), reply.data(), 2000) != 15810) return 1;

  const double wall0 = Seconds(CLOCK_MONOTONIC), thread0 = Seconds(CLOCK_THREAD_CPUTIME_ID),
               process0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
  for (int i = 0; i < rounds; ++i)
    if (GetData(request.data(), reply.data(), 2000) != 15810) {
      std::fprintf(stderr, "exchange %d failed\n", i);
      return 1;
    }
  const double reports = 255.0 * rounds;
  const double wall = Seconds(CLOCK_MONOTONIC) - wall0, thread = Seconds(CLOCK_THREAD_CPUTIME_ID) - thread0,
               process = Seconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
  std::printf("GetData, L = 15800 (255 data reports), %d exchanges, device form %s\n", rounds, form.c_str());
  std::printf("  wall time       %8.2f ms per exchange, %6.2f us per report\n", wall / rounds * 1e3,
              wall / reports * 1e6);
  std::printf("  CPU, caller     %8.2f ms per exchange, %6.2f us per report\n", thread / rounds * 1e3,
              thread / reports * 1e6);
  std::printf("  CPU, process    %8.2f ms per exchange, %6.2f us per report (device side included)\n",
              process / rounds * 1e3, process / reports * 1e6);
  HID_Close();
  ResetBridgeState();
  return 0;
}
