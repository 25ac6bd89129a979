// Virtual HID devices that the tests serve themselves, each connection
// answered on a thread of its own: a listening SOCK_SEQPACKET socket in a
// temporary folder (NAME.sock), or a TCP listener on 127.0.0.1 whose port
// the file NAME.tcp holds, each message preceded by its length (two bytes,
// low byte first). Instrument is a scripted instrument that speaks the
// report framing of named commands, with faults on demand.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The read limit the tests' devices name: a silent device costs a test this
// long per read, not the library's 2 s (one test measures those).
inline constexpr int TestReadLimitMs = 200;
// The info message of a device; readLimitMs 0: the device names no read limit.
std::string InfoText(uint16_t usagePage = 0xFF00, uint16_t usage = 0x0001, int inputReportLength = 64,
                     const std::string& product = "KalmitronVA test", int readLimitMs = TestReadLimitMs);

// A request report: @0 0, @1 n + 2, @2.. the name, zeros after it.
Bytes RequestReport(const std::string& name);
// A reply stream of length word L: @0 L high byte first, then L data bytes
// (a pattern from seed), then 8 closing bytes.
Bytes ReplyStream(uint16_t length, uint8_t seed = 0);
// The reply stream of a text answer ("ACK"): its length word and the text.
Bytes TextStream(const std::string& text);
// A 64-byte report with byte 1 set and the payload from byte 2 on.
Bytes MakeReport(uint8_t byte1, const Bytes& payload = {});

// The device side of one connection.
class DeviceConnection {
 public:
  DeviceConnection(int fd, int stopFd, bool stream) : fd_(fd), stopFd_(stopFd), stream_(stream) {}
  ~DeviceConnection() { Close(); }
  DeviceConnection(const DeviceConnection&) = delete;
  DeviceConnection& operator=(const DeviceConnection&) = delete;

  bool Send(const Bytes& message);
  // Raw bytes on the stream form, each piece on its own 20 ms after the one
  // before: a message whose length word and bytes arrive apart.
  bool SendPieces(const std::vector<Bytes>& pieces);
  // The next message from the library; nullopt when it closed its end, the
  // device was stopped, or nothing came for timeoutMs.
  std::optional<Bytes> Receive(int timeoutMs = 20000);
  void Close();

 private:
  bool ReceiveAll(uint8_t* data, size_t length);

  int fd_;
  int stopFd_;
  bool stream_;
};

class TestDevice {
 public:
  using Handler = std::function<void(DeviceConnection&)>;
  // info: sent first on every connection; nullopt = the device never sends
  // one. handler: runs for every connection after the info; without one the
  // device waits until the library closes its end.
  TestDevice(std::string path, std::optional<std::string> info, Handler handler = nullptr);
  ~TestDevice();
  TestDevice(const TestDevice&) = delete;
  TestDevice& operator=(const TestDevice&) = delete;

  const std::string& Path() const { return path_; }
  int Connections() const { return connections_; }
  // Connections whose handler has returned (the library closed its end, or
  // the handler closed it).
  int Finished() const { return finished_; }
  // Waits up to 20 s until count connections have finished.
  bool WaitFinished(int count);

 private:
  void Serve();

  std::string path_;
  bool stream_;  // the TCP form
  std::optional<std::string> info_;
  Handler handler_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::atomic<int> connections_{0};
  std::atomic<int> finished_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// A scripted instrument: answers named commands with their reply streams,
// acknowledges "WRITE..." commands with "ACK", takes the data of a
// "WRITE_xyz" and answers "READ_xyz" with it.
class Instrument {
 public:
  // Bytes 2-63 of every report without reply data.
  std::string fullName = "KalmitronVA 4000 test";
  // A report without reply data after each connection (the ones after
  // acknowledgements are part of the framing and always sent).
  bool greet = true;
  // Reply streams by command name; a name without one gets no answer.
  std::map<std::string, Bytes> replies;
  // Takes write reports after acknowledging "WRITE_xyz"; off for a write
  // that sends none (the reports cannot tell).
  bool takesWrites = true;

  // Faults on demand.
  std::map<int, std::vector<Bytes>> extraBefore;  // reports sent before data report k
  int closeAfterDataReports = 0;                  // > 0: close after sending that many
  bool closeAfterLastAck = false;                 // no report after the last acknowledgement
  bool closeAfterWriteAck = false;                // the same, for "WRITE_" requests only
  std::set<std::string> closeOn;                  // these requests close the connection
  std::optional<size_t> corruptReadBack;          // byte of the stored block that reads back wrong
  size_t reportSize = 64;                         // size of the data reports sent

  // What it saw.
  std::vector<std::string> Requests();
  std::vector<Bytes> WriteReports();
  Bytes Written();
  int Acks();
  // Every message from the library, in order.
  std::vector<Bytes> Received();

  TestDevice::Handler Handler() {
    return [this](DeviceConnection& c) { Serve(c); };
  }

 private:
  void Serve(DeviceConnection& c);
  // Sends a reply stream as numbered data reports, each acknowledged; false
  // when the connection ended.
  bool SendReply(DeviceConnection& c, const Bytes& stream, bool closeAtEnd);
  Bytes ZeroReport() const;
  // The next message from the library, kept in received_.
  std::optional<Bytes> Take(DeviceConnection& c);

  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<Bytes> writeReports_;
  std::vector<Bytes> received_;
  Bytes written_;
  int acks_ = 0;
};
