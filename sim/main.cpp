// linewright-sim: serves one simulated instrument on one link until stopped.
//
//   linewright-sim --type T --link com|d2xx|hid [--dir DIR] [--name NAME]
//                  [--memory FILE] [--firmware FILE] [--busy MS] [--id TEXT] [--trace]
//                  [--silent-from STEP] [--silent-after STEP] [--silent-after-bytes K]
//                  [--wrong STEP] [--cut-at STEP] [--cut-after-bytes K] [--late MS] [--gap MS]
//   linewright-sim --help | --version
//
// It prints the settings that point the program at the instrument, then runs
// until SIGINT or SIGTERM and removes its socket or symlink.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "Instrument.h"
#include "Link.h"

namespace {

void Usage() {
  std::string steps;
  for (int s = static_cast<int>(sim::Step::Any); s <= static_cast<int>(sim::Step::Idle); ++s)
    steps += std::string(steps.empty() ? "" : ", ") + sim::StepName(static_cast<sim::Step>(s));
  std::fprintf(stderr,
               "usage: linewright-sim --type T --link com|d2xx|hid [--dir DIR] [--name NAME]\n"
               "         [--memory FILE] [--firmware FILE] [--busy MS] [--id TEXT] [--trace]\n"
               "         [--silent-from STEP] [--silent-after STEP] [--silent-after-bytes K]\n"
               "         [--wrong STEP] [--cut-at STEP] [--cut-after-bytes K] [--late MS] [--gap MS]\n"
               "  T: 1 to 10; --firmware: an INI file with the [Firmware] settings (default: the\n"
               "  program's settings file); STEP: %s\n"
               "       linewright-sim --help | --version\n",
               steps.c_str());
}

// The folder of this program, for the fake driver's folder beside it.
std::string ProgramDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
  sim::Options options;
  std::optional<sim::LinkKind> kind;
  std::string dir, name;
  bool trace = false;
  sim::Faults faults;
  std::string firmwareFile;

  auto number = [&](const std::string& flag, const char* text, long low, long high) {
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (!*text || *end || n < low || n > high) {
      std::fprintf(stderr, "linewright-sim: %s wants a number from %ld to %ld, not \"%s\"\n", flag.c_str(), low,
                   high, text);
      std::exit(1);
    }
    return n;
  };
  auto step = [&](const std::string& flag, const char* text) {
    auto s = sim::StepFromName(text);
    if (!s) {
      std::fprintf(stderr, "linewright-sim: %s: no step \"%s\"\n", flag.c_str(), text);
      Usage();
      std::exit(1);
    }
    return *s;
  };

  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--trace") {
      trace = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    }
    if (a == "--version") {
      std::printf("linewright-sim %s\n", LINEWRIGHT_VERSION);
      return 0;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "linewright-sim: %s wants a value\n", a.c_str());
      Usage();
      return 1;
    }
    const char* v = argv[++i];
    if (a == "--type") options.type = static_cast<int>(number(a, v, 1, 10));
    else if (a == "--link") {
      kind = sim::LinkKindFromName(v);
      if (!kind) {
        std::fprintf(stderr, "linewright-sim: --link is com, d2xx or hid, not \"%s\"\n", v);
        return 1;
      }
    } else if (a == "--dir") dir = v;
    else if (a == "--name") name = v;
    else if (a == "--memory") options.memoryFile = v;
    else if (a == "--firmware") firmwareFile = v;
    else if (a == "--busy") options.busyTime = std::chrono::milliseconds(number(a, v, 0, 60000));
    else if (a == "--id") options.identification = v;
    else if (a == "--silent-from") faults.silentFrom = step(a, v);
    else if (a == "--silent-after") faults.silentAfter = step(a, v);
    else if (a == "--silent-after-bytes") faults.silentAfterBytes = static_cast<int>(number(a, v, 0, 1 << 30));
    else if (a == "--wrong") faults.wrongAt = step(a, v);
    else if (a == "--cut-at") faults.cutAt = step(a, v);
    else if (a == "--cut-after-bytes") faults.cutAfterBytes = static_cast<int>(number(a, v, 0, 1 << 30));
    else if (a == "--late") faults.late = std::chrono::milliseconds(number(a, v, 0, 60000));
    else if (a == "--gap") faults.gap = std::chrono::milliseconds(number(a, v, 0, 60000));
    else {
      std::fprintf(stderr, "linewright-sim: unknown option %s\n", a.c_str());
      Usage();
      return 1;
    }
  }
  if (!kind) {
    Usage();
    return 1;
  }

  // Stop on SIGINT/SIGTERM: blocked here, taken by sigwait below, so the
  // serving threads never see them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    if (!firmwareFile.empty()) {
      IniFile ini(IniFile::Comments::AlsoAfterBlank);
      if (!ini.Load(firmwareFile)) {
        std::fprintf(stderr, "linewright-sim: cannot read the firmware settings %s\n", firmwareFile.c_str());
        return 1;
      }
      options.firmware = ini;
    }
    std::unique_ptr<sim::TempDir> temp;
    if (dir.empty()) {
      temp = std::make_unique<sim::TempDir>();
      dir = temp->Path();
    }
    sim::Instrument instrument(options);
    instrument.SetFaults(faults);
    if (trace) {
      auto start = std::chrono::steady_clock::now();
      instrument.SetTraceSink([start](const sim::TraceEntry& e) {
        std::printf("%s\n", sim::FormatTraceLine(e, start).c_str());
        std::fflush(stdout);
      });
    }
    // A HID device in both forms side by side: the Unix socket for the Linux
    // bridge, the TCP form for the Windows bridge under Wine.
    auto link = sim::Serve(instrument, *kind, dir, name, /*tcpForm=*/true);

    std::printf("linewright-sim: type %d (%s) on %s\n", options.type,
                instrument.Identification().substr(0, instrument.Identification().find_first_of("\r\n")).c_str(),
                link->Path().c_str());
    std::printf("%s\n", link->Environment(2).c_str());
    if (!link->TcpPath().empty()) std::printf("TCP form: %s\n", link->TcpPath().c_str());
    if (*kind == sim::LinkKind::D2xx) std::printf("LD_LIBRARY_PATH=%s/fakes\n", ProgramDir().c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::printf("linewright-sim: stopped (%s)\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "linewright-sim: %s\n", e.what());
    return 2;
  }
  return 0;
}
