/*
 * Plays the instrument from a thread of its own: the constructor opens the pseudo-terminal and
 * starts Run, which takes the program's bytes one by one, records them and writes back what the
 * responder returns. The test reads the record through Received, so both sides take mutex_ for it.
 * The responder runs on the peer's thread, outside that lock.
 */
#include "PtyPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <system_error>

PtyPeer::PtyPeer(Responder responder, size_t cutAfter) : responder_(std::move(responder)), cutAfter_(cutAfter) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
    throw std::system_error(errno, std::generic_category(), "pseudo-terminal");
  slave_ = ptsname(master_);
  // The master side raw as well, so nothing is echoed or translated.
  termios tio{};
  tcgetattr(master_, &tio);
  cfmakeraw(&tio);
  tcsetattr(master_, TCSANOW, &tio);
  // Started last, because Run uses master_ at once.
  thread_ = std::thread([this] { Run(); });
}

PtyPeer::~PtyPeer() { Cut(); }

std::string PtyPeer::Received() {
  std::lock_guard lock(mutex_);
  return received_;
}

std::string PtyPeer::Received(size_t count) {
  using namespace std::chrono;
  // When the time is up, whatever has come is returned, so a missing byte fails the caller's
  // comparison instead of hanging the test.
  const auto deadline = steady_clock::now() + seconds(5);
  while (Received().size() < count && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(2));
  std::this_thread::sleep_for(milliseconds(30));
  return Received();
}

void PtyPeer::Cut() {
  stop_ = true;
  // Joined before the close, so Run never polls a closed descriptor. A second call finds no thread
  // to join and master_ at -1, which lets the destructor follow an explicit Cut.
  if (thread_.joinable()) thread_.join();
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void PtyPeer::Run() {
  while (!stop_) {
    pollfd p{master_, POLLIN, 0};
    // The 10 ms limit lets the loop notice stop_ while the line is silent.
    int r = poll(&p, 1, 10);
    if (r <= 0) continue;
    if (!(p.revents & POLLIN)) {
      // No slave open at the moment: nothing to read until the program opens it.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    uint8_t byte;
    if (read(master_, &byte, 1) != 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    size_t total;
    {
      std::lock_guard lock(mutex_);
      received_ += static_cast<char>(byte);
      total = received_.size();
    }
    std::string reply = responder_(byte);
    if (!reply.empty() && write(master_, reply.data(), reply.size()) < 0) {
      // The program closed its side meanwhile; the reply is lost, as on a real line.
    }
    if (cutAfter_ != 0 && total >= cutAfter_) {
      close(master_);
      // Tells Cut that the descriptor is already closed.
      master_ = -1;
      return;
    }
  }
}

PtyPeer::Responder PtyPeer::Script(std::vector<std::pair<size_t, std::string>> steps) {
  // Shared, so copies of the responder advance together. With a first step of {2, "A"}, byte one
  // returns nothing, byte two returns "A" and the count starts again for the next step. A count of
  // 0 acts like 1, since steps are looked at when a byte arrives.
  auto state = std::make_shared<std::pair<size_t, size_t>>(0, 0);  // step, bytes seen in it
  return [state, steps = std::move(steps)](uint8_t) -> std::string {
    auto& [step, seen] = *state;
    if (step >= steps.size()) return {};
    if (++seen < steps[step].first) return {};
    seen = 0;
    return steps[step++].second;
  };
}

PtyPeer::Responder PtyPeer::Always(std::string reply) {
  return [reply = std::move(reply)](uint8_t) { return reply; };
}

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}
