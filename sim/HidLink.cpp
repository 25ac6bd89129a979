#include "HidLink.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

#include "SocketLink.h"

namespace sim {

namespace {

// What a virtual HID device tells about itself on every connection.
constexpr const char* HidInfo =
    "usage_page=0xFF00\n"
    "usage=0x0001\n"
    "input_report_length=64\n"
    "product=KalmitronVA\n";

// One message to a virtual HID device's program: a packet, or on the TCP
// form (stream) its length, two bytes low byte first, and its bytes.
bool SendMessage(int fd, const uint8_t* data, size_t n, bool stream) {
  if (!stream) return ::send(fd, data, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
  std::vector<uint8_t> framed(2 + n);
  framed[0] = static_cast<uint8_t>(n & 0xFF);
  framed[1] = static_cast<uint8_t>(n >> 8);
  std::copy_n(data, n, framed.begin() + 2);
  return WriteAll(fd, framed.data(), framed.size());
}

bool SendReports(Instrument& inst, StopSignal& stop, int fd, const std::vector<Report>& reports, bool stream) {
  if (reports.empty()) return true;
  if (!stop.Sleep(inst.Late())) return false;
  for (size_t i = 0; i < reports.size(); ++i) {
    if (i > 0 && !stop.Sleep(inst.Gap())) return false;
    inst.SentReport(reports[i]);
    if (!SendMessage(fd, reports[i].data(), reports[i].size(), stream)) return false;
  }
  return true;
}

// The virtual HID device: a SOCK_SEQPACKET socket, each connection greeted
// with the info message, then 64-byte reports both ways. The TCP form beside
// it carries the same messages, each preceded by its length (two bytes, low
// byte first).
class HidLink : public SocketLink {
 public:
  HidLink(Instrument& inst, const std::string& dir, const std::string& name, bool tcpForm)
      : SocketLink(inst, BasePath(dir, name, "KVA") + ".sock", tcpForm ? BasePath(dir, name, "KVA") + ".tcp" : ""),
        dir_(dir) {
    Start();
  }
  ~HidLink() override { StopThread(); }

  std::string Environment(int) const override { return "HIDBRIDGE_VIRTUAL_DIR=" + dir_; }

 protected:
  int SocketType() const override { return SOCK_SEQPACKET; }

  bool Welcome(Client& client) override {
    const int fd = client.fd.get();
    if (client.stream) {
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    std::string info = HidInfo;
    if (const auto limit = inst_.HidReadLimit(); limit.count() > 0)
      info += "read_limit_ms=" + std::to_string(limit.count()) + "\n";
    if (!SendMessage(fd, reinterpret_cast<const uint8_t*>(info.data()), info.size(), client.stream)) return false;
    Instrument::Answer a = inst_.Connected();
    return SendReports(inst_, stop_, fd, a.reports, client.stream) && !a.cut;
  }

  bool Take(Client& client, const uint8_t* data, size_t n) override {
    if (!client.stream) return TakeReport(client, data, n);
    std::vector<uint8_t>& p = client.pending;
    p.insert(p.end(), data, data + n);
    while (p.size() >= 2 && p.size() >= 2 + size_t{p[0]} + (size_t{p[1]} << 8)) {
      const size_t length = p[0] | size_t{p[1]} << 8;
      const std::vector<uint8_t> message(p.begin() + 2, p.begin() + 2 + static_cast<long>(length));
      p.erase(p.begin(), p.begin() + 2 + static_cast<long>(length));
      if (!TakeReport(client, message.data(), message.size())) return false;
    }
    return true;
  }

 private:
  // One output report of a program to the instrument; false: close it.
  bool TakeReport(Client& client, const uint8_t* data, size_t n) {
    Report report{};
    std::copy_n(data, std::min(n, report.size()), report.begin());
    Instrument::Answer a = inst_.InputReport(report);
    return SendReports(inst_, stop_, client.fd.get(), a.reports, client.stream) && !a.cut;
  }

  std::string dir_;
};

}  // namespace

std::unique_ptr<Link> ServeHid(Instrument& instrument, const std::string& dir, const std::string& name, bool tcpForm) {
  return std::make_unique<HidLink>(instrument, dir, name, tcpForm);
}

}  // namespace sim
