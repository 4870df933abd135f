/*
 * Forwards each call of the clock interface straight to the standard library; the single instance
 * is built on the first request for it, which C++ makes thread-safe.
 */
#include "net/clock.h"

#include <thread>

namespace vorn::net {
namespace {

class SystemClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wall_now() override {
    return std::chrono::system_clock::now();
  }
  void sleep_for(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace vorn::net
