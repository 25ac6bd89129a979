#include "Trace.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "LinkState.h"
#include "Utf8Path.h"

namespace {

// The link the bytes travel on, by the link state at this moment.
std::string LinkName() {
  if (ActivePort >= 1) return "COM" + std::to_string(ActivePort);
  // The USB link: the serial adapter while it is open, else the HID bridge.
  return FtHandle ? "USB " : "HID ";
}

}  // namespace

std::string FormatTraceLine(std::chrono::steady_clock::duration since, bool out, const uint8_t* data, size_t n) {
  char head[48];
  const double ms = std::chrono::duration<double, std::milli>(since).count();
  std::snprintf(head, sizeof head, "+%10.3f ms %-4s %s", ms, LinkName().c_str(), out ? "->" : "<-");
  std::string line = head;
  char hex[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(hex, sizeof hex, " %02X", data[i]);
    line += hex;
  }
  return line;
}

LinkTrace::LinkTrace(const std::string& path, bool toStandardError)
    : toStandardError_(toStandardError), start_(std::chrono::steady_clock::now()) {
  if (!path.empty()) {
    file_.reset(OpenUtf8File(path, "w"));
    if (!file_) throw std::runtime_error("cannot write the trace file " + path + ": " + std::strerror(errno));
    // The wall-clock time of the start, so a trace can be matched with a log.
    char when[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %z", std::localtime(&now));
    std::fprintf(file_.get(), "# linewright-cli link trace, started %s; -> to the instrument, <- from it\n", when);
  }
  if (file_ || toStandardError_)
    TraceSink = [this](bool out, const uint8_t* data, size_t n) { Write(out, data, n); };
}

LinkTrace::~LinkTrace() { TraceSink = nullptr; }

void LinkTrace::Write(bool out, const uint8_t* data, size_t n) {
  const std::string line = FormatTraceLine(std::chrono::steady_clock::now() - start_, out, data, n);
  if (file_) {
    std::fprintf(file_.get(), "%s\n", line.c_str());
    // Kept on disk as it goes: a trace is most wanted when the run ends badly.
    std::fflush(file_.get());
  }
  if (toStandardError_) std::fprintf(stderr, "linewright-cli: trace %s\n", line.c_str());
}
