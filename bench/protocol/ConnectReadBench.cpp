// One G_Connect1, G_GetEEPUhrAdr and G_GetUhr against the simulated
// instrument on COM2 (a pseudo-terminal), for types 4, 6 and 8, set beside
// the least time that the protocol's own waits and a 9600-baud line allow.
//
// The least time comes from a model of the same exchange: every byte takes
// 1.04 ms on the line (10 bits at 9600 baud) in each direction, the
// instrument answers at once, and the timed receives poll every 20 ms exactly
// as the transport does (the wait T = 200 ms, 50 ms more per change seen).
//
// Two runs per type: the simulator answering at pseudo-terminal speed, and
// with 1 ms between its answer bytes (about the 9600-baud pace).
//
// Usage: bench_protocol_connect [repetitions]   (default 5)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Firmware.h"
#include "GacCommand.h"
#include "Instrument.h"
#include "Link.h"
#include "LinkOpen.h"
#include "LinkState.h"

namespace {

using Ms = double;
constexpr Ms ByteTime = 1.04;  // one byte at 9600 baud, 8N1
constexpr Ms Poll = 20;        // the timed receives' poll
constexpr Ms Wait = 200;       // ReplyTimeout * TimeoutScale / 100
constexpr Ms Extension = 50;   // per change of the waiting count seen

// The line and the program's receives, modelled.
class LineModel {
 public:
  // The PC sends k bytes; the instrument has them when the last is through.
  void Send(int k) { outFree_ = std::max(outFree_, now_) + k * ByteTime; }
  // The instrument answers k bytes as soon as it has the request.
  void Answer(int k) {
    Ms t = std::max(outFree_, inFree_);
    for (int i = 0; i < k; ++i) arrivals_.push_back(t += ByteTime);
    inFree_ = t;
  }
  // ReceiveCount(n): polls until n are waiting or the deadline has passed.
  void ReceiveCount(int n) {
    Ms t = now_, deadline = now_ + Wait;
    int seen = 0;
    while (t <= deadline && Waiting(t) < n) {
      if (int c = Waiting(t); c != seen) deadline += Extension, seen = c;
      t += Poll;
    }
    taken_ += std::min(Waiting(t), n);
    now_ = t;
  }
  void ReceiveByte() { ReceiveCount(1); }
  Ms Now() const { return now_; }

 private:
  int Waiting(Ms t) const {
    return static_cast<int>(std::count_if(arrivals_.begin(), arrivals_.end(), [t](Ms a) { return a <= t; })) - taken_;
  }
  Ms now_ = 0, outFree_ = 0, inFree_ = 0;
  std::vector<Ms> arrivals_;
  int taken_ = 0;
};

// The exchanges of the three commands for the type, as the program makes them.
Ms LeastTime(int type) {
  const sim::Geometry g = sim::GeometryOf(type);
  const int n = g.areaLength;
  LineModel m;
  // G_Connect1: ports 0 and 1 have nothing; COM2 answers "V" 0x00 with its text.
  m.Send(2), m.Answer(static_cast<int>(sim::DefaultIdentification(type).size())), m.ReceiveCount(32);
  // G_GetEEPUhrAdr: 'I'; the answer byte and 6 block bytes.
  m.Send(1), m.Answer(7), m.ReceiveByte(), m.ReceiveCount(6);
  // G_GetUhr: the preamble, then the block.
  m.Send(1);  // 'M'
  if (type <= 5) {
    m.Answer(2), m.ReceiveByte(), m.ReceiveByte();  // 'M', challenge
    m.Send(1), m.Answer(1), m.ReceiveByte();         // answer 1; any
    m.Send(1);                                       // answer 2
  } else {
    m.Answer(1), m.ReceiveByte();
  }
  if (type == 8) {
    m.Send(3 + 1), m.Answer(1 + n), m.ReceiveByte(), m.ReceiveCount(n);  // address, length, 'x'
  } else {
    m.Send(4 + 1), m.Answer(n + 1), m.ReceiveByte(), m.ReceiveCount(n - 1), m.ReceiveByte();  // ..., 'u', 'U'
  }
  return m.Now();
}

std::string Table(uint8_t (*rule)(uint8_t)) {
  std::string hex;
  char two[3];
  for (int c = 0; c < 256; ++c) std::snprintf(two, sizeof two, "%02X", rule(static_cast<uint8_t>(c))), hex += two;
  return hex;
}

Ms Median(std::vector<Ms> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  sim::TempDir dir;
  const std::string conf = dir.Path() + "/linewright.conf";
  {
    // Made-up firmware answers, shared with the simulator through the file.
    std::ofstream out(conf);
    out << "[Firmware]\nHandshakeAnswer1=" << Table([](uint8_t c) { return uint8_t(c * 7 + 3); })
        << "\nHandshakeAnswer2=" << Table([](uint8_t c) { return uint8_t((c ^ 0x5A) + 1); }) << "\n";
  }
  setenv("LINEWRIGHT_CONFIG", conf.c_str(), 1);
  const std::string none = dir.Path() + "/none";
  std::filesystem::create_directory(none);
  setenv("FAKE_FTD2XX_DIR", none.c_str(), 1);
  setenv("HIDBRIDGE_VIRTUAL_DIR", none.c_str(), 1);
  setenv("LINEWRIGHT_COM1", (dir.Path() + "/absent").c_str(), 1);
  LinkStartup();

  std::printf("%-5s %-8s %10s %10s %7s\n", "type", "answers", "median ms", "least ms", "ratio");
  for (int type : {4, 6, 8}) {
    for (bool paced : {false, true}) {
      sim::Options options;
      options.type = type;
      sim::Instrument inst(options);
      sim::Faults pace;
      pace.gap = std::chrono::milliseconds(paced ? 1 : 0);
      inst.SetFaults(pace);
      auto link = sim::Serve(inst, sim::LinkKind::Com, dir.Path(), "ttyBench");
      setenv("LINEWRIGHT_COM2", link->Path().c_str(), 1);

      std::vector<Ms> times;
      for (int r = 0; r < repetitions; ++r) {
        ResetLink();
        ResetGacState();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = GacCommand(G_Connect1) && GacCommand(G_GetEEPUhrAdr) && GacCommand(G_GetUhr);
        times.push_back(std::chrono::duration<Ms, std::milli>(std::chrono::steady_clock::now() - start).count());
        CloseLink();
        if (!ok) {
          std::fprintf(stderr, "type %d: the exchange failed\n", type);
          return 1;
        }
      }
      const Ms median = Median(times), least = LeastTime(type);
      std::printf("%-5d %-8s %10.1f %10.1f %7.2f\n", type, paced ? "1 ms/B" : "at once", median, least, median / least);
    }
  }
  LinkShutdown();
  return 0;
}
