// Time as outgoing requests see it: the monotonic clock for spacing, the wall clock for jitter,
// and the sleeps between attempts. Tests swap in a clock that only pretends to sleep.
#pragma once

#include <chrono>

namespace vorn::net {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual std::chrono::system_clock::time_point wall_now() = 0;
  // Blocks the calling thread for `duration`.
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The operating system's clocks and sleep.
Clock& system_clock();

}  // namespace vorn::net
