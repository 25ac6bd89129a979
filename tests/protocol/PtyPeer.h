// A scripted instrument on the master side of a pseudo-terminal, for the
// answers the simulator does not give (odd identification texts, probes
// answered in odd ways, a line cut in the middle). The program opens the
// slave as a COM port; the peer answers each byte it sends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class PtyPeer {
 public:
  // Called with each byte the program sends; returns the bytes to answer with.
  using Responder = std::function<std::string(uint8_t)>;

  // cutAfter: once the program has sent this many bytes, the peer answers
  // and then hangs up (0: never).
  explicit PtyPeer(Responder responder, size_t cutAfter = 0);
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  const std::string& SlavePath() const { return slave_; }
  // Every byte the program sent so far.
  std::string Received();
  // The same, once at least `count` bytes have come (at most a few seconds'
  // wait) and a moment more has shown whether others follow.
  std::string Received(size_t count);
  // Closes the master: the program's side of the line is gone.
  void Cut();

  // A responder that answers in steps: after the program has sent `after`
  // more bytes, send `reply`. Once the steps are used up it stays silent.
  static Responder Script(std::vector<std::pair<size_t, std::string>> steps);
  // Answers every byte with the same reply.
  static Responder Always(std::string reply);

 private:
  void Run();

  int master_ = -1;
  std::string slave_;
  Responder responder_;
  size_t cutAfter_;
  std::mutex mutex_;
  std::string received_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Bytes as text, for readable expectations: Bytes({0x4D, 0x00}).
std::string Bytes(std::initializer_list<int> values);
