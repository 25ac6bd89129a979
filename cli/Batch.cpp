#include "Batch.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

#include "Bridge.h"
#include "Commands.h"
#include "Identification.h"
#include "InstrumentWorker.h"
#include "Journal.h"
#include "Json.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "ModelFamily.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Between two scans for an instrument, and between two presence checks.
constexpr auto ScanPause = 100ms;
constexpr auto PresencePause = 250ms;

// Set by Ctrl+C; the batch looks at it between its steps.
volatile std::sig_atomic_t StopAsked = 0;

extern "C" void AskToStop(int) {
  StopAsked = 1;
  // A second Ctrl+C ends the program at once.
  std::signal(SIGINT, SIG_DFL);
}

bool Terminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

// The live status line on a terminal: rewritten in place, wiped before any
// other output. Nothing at all when standard error is no terminal.
class StatusLine {
 public:
  StatusLine() : shown_(Terminal(stderr)) {}
  ~StatusLine() { Clear(); }
  void Show(const std::string& text) {
    if (!shown_) return;
    std::string line = "\r" + text;
    if (text.size() < width_) line += std::string(width_ - text.size(), ' ') + "\r" + text;
    width_ = text.size();
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  }
  void Clear() {
    if (!shown_ || width_ == 0) return;
    std::fputs(("\r" + std::string(width_, ' ') + "\r").c_str(), stderr);
    std::fflush(stderr);
    width_ = 0;
  }

 private:
  bool shown_;
  size_t width_ = 0;
};

// Waits in small steps so that Ctrl+C is taken at once.
void Pause(Clock::duration span) {
  const auto end = Clock::now() + span;
  while (!StopAsked && Clock::now() < end) std::this_thread::sleep_for(std::min<Clock::duration>(20ms, end - Clock::now()));
}

std::string Seconds(Clock::duration span) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double>(span).count());
  return text;
}

// Whether a HID instrument is still in the bridge's table: the search starts
// from an empty table, as the connect's does, and closes the open device.
bool HidInstrumentListed() {
  CloseLink();
  if (!BindBridge() || !BridgeFindDevices || !BridgeGetFullName) return false;
  if (BridgeUnInit && BridgeInit) {
    BridgeUnInit();
    BridgeInit();
  }
  const int entries = BridgeFindDevices();
  for (int i = 0; i < entries; ++i) {
    std::array<char, 64> name{};  // as long as the device's reports
    BridgeGetFullName(i, name.data(), static_cast<int>(name.size()));
    if (std::string(name.data(), strnlen(name.data(), name.size())).find(HidMarker) != std::string::npos) return true;
  }
  return false;
}

// The worker's presence check: the instrument answers and is still of its type.
bool StillThere(uint8_t type) {
  try {
    return CheckVersion() && InstrumentType == type;
  } catch (const std::exception&) {
    return false;  // the port is gone
  }
}

// Returns when the instrument is gone (or Ctrl+C): as many failed checks in
// a row as make the window give up on an instrument.
void WaitUntilGone(StatusLine& status, int number) {
  const uint8_t type = InstrumentType;
  // A HID instrument is gone when its device has left the bridge's table.
  const bool hid = GeometryFor(InstrumentTypeMask).family == &NamedOverHid;
  for (int failed = 0; failed < GiveUpFailCount && !StopAsked;) {
    status.Show("instrument " + std::to_string(number) + " done; waiting until it is unplugged \u2026");
    const bool there = hid ? HidInstrumentListed() : StillThere(type);
    failed = there ? 0 : failed + 1;
    Pause(there ? PresencePause : ScanPause);
  }
  CloseLink();
}

void RingBell() {
  std::FILE* terminal = Terminal(stderr) ? stderr : Terminal(stdout) ? stdout : nullptr;
  if (!terminal) return;
  std::fputc('\a', terminal);
  std::fflush(terminal);
}

// The result word of an instrument's write.
std::string ResultText(const CommandOutcome& o) {
  switch (o.status) {
    case ExitDone:
      return ResultOk;
    case ExitWriteError:
      return ResultWriteError;
    case ExitNoAddressMemory:
      return "no adress memory";
    default:
      return "not written";
  }
}

// What every write says that its result line or the journal says already
// (which instrument; for a done write where its backup went and that it was
// verified): in a batch only with --verbose, so that the row of result lines
// stays readable.
bool Routine(const std::string& message, bool done) {
  if (message.starts_with("port ")) return true;
  return done && (message.starts_with("backup of the lines as read: ") || message.starts_with("verified: "));
}

}  // namespace

int RunBatch(const CliOptions& options, const std::function<void(const std::string&)>& say) {
  StopAsked = 0;
  std::signal(SIGINT, AskToStop);
  CliOptions one = options;
  one.each = false;
  one.count = 0;
  StatusLine status;
  int number = 0, written = 0, failed = 0;
  const auto print = [&](const std::string& text) {
    status.Clear();
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  };

  while (!StopAsked && (options.count == 0 || number < options.count)) {
    // Waiting for the next instrument: each scan that finds none is a wait.
    const Clock::time_point waiting = Clock::now();
    CommandOutcome o;
    Clock::time_point start;
    bool found = false;
    while (!StopAsked) {
      status.Show("waiting for an instrument \u2026 " + Seconds(Clock::now() - waiting) + " s");
      LoggedErrors().clear();
      IdString.clear();
      start = Clock::now();
      try {
        o = RunInstrumentCommand(one);
      } catch (const std::exception& e) {
        o = CommandOutcome{ExitWriteError, JsonObject().Add("error", std::string(e.what())).Text(), "", {e.what()}};
      }
      if (o.status == ExitNoLink || o.status == ExitNoInstrument) {
        Pause(ScanPause);
        continue;
      }
      found = true;
      break;
    }
    if (!found) break;
    const Clock::duration took = Clock::now() - start;
    if (o.status == ExitUsage && IdString.empty()) {
      // A fault of the command line, found before any instrument was asked:
      // every instrument would meet it.
      status.Clear();
      for (const std::string& m : o.messages) say(m);
      if (options.json) print(o.json + "\n");
      return ExitUsage;
    }

    ++number;
    const bool ok = o.status == ExitDone;
    ++(ok ? written : failed);
    const std::string id = ShownIdentification();
    if (options.json) {
      Json object = Json::object();
      object["instrument"] = number;
      object["port"] = ActivePort;
      object["type"] = static_cast<int>(InstrumentType.load());
      object["id"] = id;
      const Json outcome = Json::parse(o.json, nullptr, false);
      if (outcome.is_object())
        for (const auto& [key, value] : outcome.items()) object[key] = value;
      if (!object.contains("result")) object["result"] = ResultText(o);
      object["seconds"] = std::chrono::duration<double>(took).count();
      print(JsonText(object) + "\n");
    } else {
      print(std::to_string(number) + "  " + id + "  " + ResultText(o) + "  " + Seconds(took) + " s\n");
    }
    // The causes of a failure, and what the write changed in the lines given.
    if (!ok && options.verbose < 1)
      for (const std::string& e : LoggedErrors())
        if (std::find(o.messages.begin(), o.messages.end(), e) == o.messages.end()) say(e);
    for (const std::string& m : o.messages)
      if (options.verbose >= 1 || !Routine(m, ok)) say(m);
    if (!JournalWarning.empty()) say(JournalWarning);
    RingBell();
    if (options.count != 0 && number == options.count) break;
    WaitUntilGone(status, number);
  }
  CloseLink();
  std::signal(SIGINT, SIG_DFL);
  const std::string summary = std::to_string(number) + " instrument" + (number == 1 ? "" : "s") + ": " +
                              std::to_string(written) + " written, " + std::to_string(failed) + " failed";
  if (options.json) {
    status.Clear();
    say(summary);
  } else {
    print(summary + "\n");
  }
  return failed == 0 ? ExitDone : ExitWriteError;
}
