// Link time for the fuzz targets: while a target runs, the monotonic clock
// and the sleeps of its thread are virtual. A sleep moves the clock on at
// once instead of waiting, so the timed receives of the link code run their
// real deadlines and extensions in no time, and a wait that would never end
// shows up as link time running past a bound.
//
// Done by giving the process its own clock_gettime and nanosleep (the two
// calls the standard library's steady_clock and sleep_for end in); both fall
// through to the system's for every other thread and every other clock.
#pragma once

#include <cstdint>

namespace fuzzsupport {

// Turns the virtual clock on for the calling thread, restarted at zero. A
// sleep that would take the link time past limitMs aborts the process with
// a message: the code under test waited longer than any of its timeouts allow.
void BeginLinkTime(int64_t limitMs);
// Back to the real clock; returns the link time that passed, in ms.
int64_t EndLinkTime();

// Ends a scope of link time however it is left.
class LinkTime {
 public:
  explicit LinkTime(int64_t limitMs) { BeginLinkTime(limitMs); }
  ~LinkTime() { EndLinkTime(); }
  LinkTime(const LinkTime&) = delete;
  LinkTime& operator=(const LinkTime&) = delete;
};

}  // namespace fuzzsupport
