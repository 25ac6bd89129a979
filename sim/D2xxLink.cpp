#include "D2xxLink.h"

#include <sys/socket.h>

#include "SocketLink.h"

namespace sim {

namespace {

// The fake adapter driver's device: a SOCK_STREAM socket carrying the bytes
// of the serial line both ways; each connection is a new opening of the
// adapter.
class D2xxLink : public SocketLink {
 public:
  D2xxLink(Instrument& inst, const std::string& dir, const std::string& name)
      : SocketLink(inst, BasePath(dir, name, "GAC-USB") + ".sock", ""), dir_(dir) {
    Start();
  }
  ~D2xxLink() override { StopThread(); }

  std::string Environment(int) const override { return "FAKE_FTD2XX_DIR=" + dir_; }

 protected:
  int SocketType() const override { return SOCK_STREAM; }

  bool Welcome(Client&) override {
    inst_.LinkReset();
    return true;
  }

  bool Take(Client& client, const uint8_t* data, size_t n) override {
    for (size_t i = 0; i < n; ++i) {
      Instrument::Answer a = inst_.Input(data[i]);
      if (!SendBytes(inst_, stop_, client.fd.get(), a.bytes) || a.cut) return false;
    }
    return true;
  }

 private:
  std::string dir_;
};

}  // namespace

std::unique_ptr<Link> ServeD2xx(Instrument& instrument, const std::string& dir, const std::string& name) {
  return std::make_unique<D2xxLink>(instrument, dir, name);
}

}  // namespace sim
