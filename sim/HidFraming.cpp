#include "HidFraming.h"

#include <algorithm>
#include <string>

namespace sim {

namespace {

constexpr size_t ReportData = 62;  // reply bytes in one data report

}  // namespace

// Idle report: @0 0; @1 0 (no reply data); @2..63 the full name, zero padded.
Report HidFraming::IdleReport() const {
  Report r{};
  std::string full = HidFullName(memory.type);
  std::copy_n(full.begin(), std::min(full.size(), ReportData), r.begin() + 2);
  return r;
}

// Data report k (1 ...): @0 0; @1 k; @2..63 stream bytes (k-1)*62 ...
Report HidFraming::DataReport(size_t k) const {
  Report r{};
  r[1] = static_cast<uint8_t>(k);
  size_t from = (k - 1) * ReportData;
  size_t n = std::min(ReportData, stream.size() - from);
  std::copy_n(stream.begin() + from, n, r.begin() + 2);
  return r;
}

std::vector<Report> HidFraming::Connected() {
  std::vector<Report> out;
  gate.Emit(out, Step::Idle, std::vector<Report>{IdleReport()});
  return out;
}

void HidFraming::Input(const Report& r, std::vector<Report>& out) {
  uint8_t b1 = r[1];
  if (b1 == 1) {
    // Acknowledgement: the idle report, then the next data report of the reply.
    gate.Emit(out, Step::Idle, std::vector<Report>{IdleReport()});
    if (nextReport > 0 && nextReport <= streamReports) {
      gate.Emit(out, Step::NamedReply, std::vector<Report>{DataReport(nextReport)});
      ++nextReport;
    }
    return;
  }
  if (named.hidCollecting && b1 >= 2 && b1 <= 63) {
    // Write report: @1 data bytes + 1 (63: 62 bytes); @2.. the data.
    size_t n = std::min<size_t>(b1 - 1, ReportData);
    for (size_t i = 0; i < n; ++i)
      if (named.FrameByte(r[2 + i])) {
        named.hidCollecting = false;
        break;
      }
    return;
  }
  if (b1 < 3) return;
  // Request report: @1 name length + 2; @2.. the name; then zeros.
  named.hidCollecting = false;
  named.frame.clear();
  std::string command;
  for (size_t i = 2; i < std::min<size_t>(b1, 63) && r[i] != 0; ++i) command.push_back(static_cast<char>(r[i]));
  bool frameFollows = false;
  auto answer = command.empty() ? std::nullopt : named.Answer(command, frameFollows);
  if (!answer) return;
  stream = named.Framed(std::move(*answer), true);
  streamReports = (stream.size() + ReportData - 1) / ReportData;
  nextReport = 2;
  named.hidCollecting = frameFollows;
  gate.Emit(out, command == VersionName ? Step::Identification : Step::NamedReply, std::vector<Report>{DataReport(1)});
}

}  // namespace sim
