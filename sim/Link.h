// Serving a simulated instrument on a real link, each on its own thread until
// the link object is destroyed:
//
//   COM         a pseudo-terminal (raw mode); the program opens its slave, or
//               the stable symlink <dir>/<name> that always points at it
//               (LINEWRIGHT_COM<n>=<Path()>). The program may close and reopen
//               the slave as often as it likes; when it closes, the rest of
//               its exchange is dropped (its unread input, a half request, an
//               answer still owed), so the next opener meets only its own.
//   USB serial  the far side of the fake adapter driver: a listening
//               SOCK_STREAM Unix socket <dir>/<name>.sock (FAKE_FTD2XX_DIR=<dir>),
//               connections accepted one after another.
//   HID         a virtual HID device: a listening SOCK_SEQPACKET Unix socket
//               <dir>/<name>.sock (HIDBRIDGE_VIRTUAL_DIR=<dir>); each connection
//               gets the info message, then 64-byte reports both ways. On
//               request (the program always asks) the same device also in the
//               TCP form beside it, for the Windows bridge: <dir>/<name>.tcp
//               holds the port of a listener on 127.0.0.1, each message on its
//               connections preceded by its length (two bytes, low byte
//               first). A Linux program then lists the one instrument twice.
//
//   sim::TempDir dir;
//   sim::Instrument inst(sim::Options{.type = 6});
//   auto link = sim::Serve(inst, sim::LinkKind::Com, dir.Path());
//   setenv("LINEWRIGHT_COM2", link->Path().c_str(), 1);
//   ... the program connects ...
//   link->Unplug();   // gone: the pty is closed / the socket removed
//   link->Replug();   // back on the same path
//
// A cut fault (Instrument.h) closes the pty master or the connection: the
// program sees its port gone. A socket link then accepts the next connection;
// a COM link (0.1 s later, so the bytes before the cut can be read) opens a
// fresh pseudo-terminal and points the symlink at it.
//
// Each link is a file of its own: ComLink, D2xxLink and HidLink, the last two
// over SocketLink, all over ServedLink (the serving thread and the timing
// faults).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Instrument.h"

namespace sim {

enum class LinkKind { Com, D2xx, Hid };
std::optional<LinkKind> LinkKindFromName(const std::string& name);  // "com", "d2xx", "hid"

// A folder of its own under $TMPDIR (or /tmp), removed with everything in it
// when dropped. Short enough for Unix socket paths.
class TempDir {
 public:
  TempDir();  // raises std::runtime_error naming the folder and the reason
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

class Link {
 public:
  virtual ~Link() = default;
  // What the program opens: the symlink (COM, when a folder was given) or the
  // socket path.
  virtual std::string Path() const = 0;
  // COM: the pseudo-terminal's slave device now (/dev/pts/N); others: Path().
  virtual std::string DevicePath() const = 0;
  // HID served in the TCP form too: its file (<dir>/<name>.tcp); else empty.
  virtual std::string TcpPath() const { return ""; }
  // The environment setting that points the program at this link, e.g.
  // "LINEWRIGHT_COM2=/tmp/lwsim-x/ttyGAC", "FAKE_FTD2XX_DIR=/tmp/lwsim-x",
  // "HIDBRIDGE_VIRTUAL_DIR=/tmp/lwsim-x". comPort names the COM port number.
  virtual std::string Environment(int comPort = 2) const = 0;
  // Unplug: stop serving and remove the pty or socket; Replug: serve again on
  // the same path. Both wait until done.
  virtual void Unplug() = 0;
  virtual void Replug() = 0;
  virtual bool Plugged() const = 0;
  // Connections accepted so far (socket links) / slave openings seen (COM).
  virtual int Connections() const = 0;
};

// Starts serving at once. dir: the folder for the socket or the symlink; name:
// the socket's base name (default "GAC-USB" for d2xx, "KVA" for hid) or the
// symlink's name (default "ttyGAC"; COM with an empty dir makes no symlink).
// tcpForm: a HID device in the TCP form as well.
// Raises std::runtime_error naming the path and the system's reason.
std::unique_ptr<Link> Serve(Instrument& instrument, LinkKind kind, const std::string& dir,
                            const std::string& name = "", bool tcpForm = false);

}  // namespace sim
