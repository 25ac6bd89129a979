/*
 * Defines clock_gettime and nanosleep for the whole process, with thread-local state choosing on
 * each call between counted time and the real function. Once BeginLinkTime has run, only nanosleep
 * advances the count, so a loop that polls the clock without sleeping sees time stand still.
 */
#include "VirtualClock.h"

#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int64_t NanosPerMilli = 1000000;
constexpr int64_t NanosPerSecond = 1000000000;
// Where link time starts, so that "now minus a wait" is never negative.
constexpr int64_t Epoch = 1000 * NanosPerSecond;

thread_local bool active = false;
thread_local int64_t now = Epoch;
thread_local int64_t limit = 0;

template <typename F>
F Real(const char* name) {
  // RTLD_NEXT looks past this program's own definition; otherwise the wrapper would find and call
  // itself.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace fuzzsupport {

void BeginLinkTime(int64_t limitMs) {
  now = Epoch;
  limit = limitMs * NanosPerMilli;
  active = true;
}

int64_t EndLinkTime() {
  active = false;
  return (now - Epoch) / NanosPerMilli;
}

}  // namespace fuzzsupport

extern "C" int clock_gettime(clockid_t id, struct timespec* ts) {
  static const auto real = Real<int (*)(clockid_t, struct timespec*)>("clock_gettime");
  if (!active || id != CLOCK_MONOTONIC) return real(id, ts);
  ts->tv_sec = static_cast<time_t>(now / NanosPerSecond);
  ts->tv_nsec = static_cast<long>(now % NanosPerSecond);
  return 0;
}

extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining) {
  static const auto real = Real<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
  if (!active) return real(request, remaining);
  now += int64_t{request->tv_sec} * NanosPerSecond + request->tv_nsec;
  // Reaching the limit exactly is allowed: with 200 ms, sleeps of 150 and 50 pass, and one more
  // nanosecond aborts.
  if (now - Epoch > limit) {
    std::fprintf(stderr, "link time ran past %lld ms: a wait that does not end\n",
                 static_cast<long long>(limit / NanosPerMilli));
    std::abort();
  }
  return 0;
}
