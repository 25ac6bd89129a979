// The frame every served link shares: a thread that serves the instrument
// until it is stopped, the signal that stops it, and sending an answer with
// the timing faults. The links themselves: ComLink, D2xxLink, HidLink.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FileDescriptor.h"
#include "Instrument.h"
#include "Link.h"

namespace sim {

// "what: the system's reason" for the errno of now.
std::string SystemError(const std::string& what);

// Wakes a serving thread out of poll when it has to stop.
class StopSignal {
 public:
  StopSignal();  // raises std::runtime_error
  int fd() const { return fd_.get(); }
  void Raise();
  void Lower();
  bool Raised() const { return stop_; }
  // Sleeps for d; false when stopped meanwhile, or when `watched` (a
  // pseudo-terminal's master, -1 for none) reports that its far side closed.
  bool Sleep(std::chrono::milliseconds d, int watched = -1);

 private:
  FileDescriptor fd_;
  std::atomic<bool> stop_{false};
};

// Writes all bytes to a descriptor that may be non-blocking; false when the
// far side is gone or stays blocked for a second.
bool WriteAll(int fd, const uint8_t* p, size_t n);

// True when the program on the far side of a pseudo-terminal's master has
// closed its side (nobody holds the slave open).
bool HungUp(int master);

// Sends an answer with the timing faults: a wait before it, a gap between its
// parts. Each part is traced as it goes out, just before it is written. False when the link failed or the
// serving stops. pty: fd is a pseudo-terminal's master, and an answer whose
// program has closed the port meanwhile is dropped: the bytes would wait in
// the terminal for whoever opens it next.
bool SendBytes(Instrument& inst, StopSignal& stop, int fd, const std::vector<uint8_t>& bytes, bool pty = false);

// Common frame of a served link: a thread that runs Serve() until stopped.
class ServedLink : public Link {
 public:
  explicit ServedLink(Instrument& inst) : inst_(inst) {}
  ~ServedLink() override { StopThread(); }

  void Unplug() override;
  void Replug() override;
  bool Plugged() const override { return plugged_; }
  int Connections() const override { return connections_; }

 protected:
  void Start();
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void Serve() = 0;
  void StopThread();

  Instrument& inst_;
  StopSignal stop_;
  std::atomic<int> connections_{0};

 private:
  void StartThread() { thread_ = std::thread([this] { Serve(); }); }

  std::thread thread_;
  std::mutex plugMutex_;
  std::atomic<bool> plugged_{false};
};

}  // namespace sim
