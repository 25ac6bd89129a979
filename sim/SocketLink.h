// The frame of the links served on a listening Unix socket (the USB serial
// adapter's far side, the virtual HID device): the listener, an optional TCP
// listener on 127.0.0.1 beside it, the connections accepted one after
// another, and the loop that serves them. What a connection carries is the
// link's own (D2xxLink, HidLink).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FileDescriptor.h"
#include "ServedLink.h"

namespace sim {

class SocketLink : public ServedLink {
 public:
  // path: the socket; tcpPath: the file naming the TCP listener's port, empty
  // for none. Raises std::runtime_error when the path is too long for a socket.
  SocketLink(Instrument& inst, const std::string& path, const std::string& tcpPath);
  ~SocketLink() override;

  // <dir>/<name>, or <dir>/<defaultName> when no name is given; raises
  // std::invalid_argument when no folder is given.
  static std::string BasePath(const std::string& dir, const std::string& name, const char* defaultName);

  std::string Path() const override { return path_; }
  std::string DevicePath() const override { return path_; }
  std::string TcpPath() const override { return tcpPath_; }

 protected:
  // A program's connection; stream: the TCP form, whose messages gather in
  // pending until their length has come.
  struct Client {
    FileDescriptor fd;
    bool stream = false;
    std::vector<uint8_t> pending;
  };

  virtual int SocketType() const = 0;  // SOCK_STREAM or SOCK_SEQPACKET
  // A connection was accepted; false: close it at once.
  virtual bool Welcome(Client& client) = 0;
  // n bytes (one message, or a piece of a stream) came from a client; false: close it.
  virtual bool Take(Client& client, const uint8_t* data, size_t n) = 0;

  void Open() override;
  void Close() override;
  void Serve() override;

 private:
  void OpenTcp();
  void Accept(int listener, bool stream);
  bool Talk(Client& client, std::vector<uint8_t>& buffer);

  std::string path_, tcpPath_;
  FileDescriptor listener_, tcpListener_;
  std::vector<Client> clients_;
};

}  // namespace sim
