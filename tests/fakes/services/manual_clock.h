// A clock for tests of waits: time moves only when a test moves it, or, in the automatic mode,
// by exactly what each sleep asked for. Every sleep is recorded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "net/clock.h"

namespace vorn::fakes {

class ManualClock final : public net::Clock {
 public:
  // Automatic: a sleep returns at once, having moved the time on by its length. Manual: a sleep
  // blocks until advance() has moved the time past its end.
  explicit ManualClock(bool automatic = true) : automatic_(automatic) {}

  std::chrono::steady_clock::time_point now() override {
    std::lock_guard lock(mutex_);
    return std::chrono::steady_clock::time_point(elapsed_);
  }
  std::chrono::system_clock::time_point wall_now() override {
    std::lock_guard lock(mutex_);
    return wall_start_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed_);
  }
  void sleep_for(std::chrono::milliseconds duration) override {
    std::unique_lock lock(mutex_);
    sleeps_.push_back(duration);
    if (automatic_) {
      elapsed_ += duration;
      return;
    }
    const auto until = elapsed_ + duration;
    ++sleepers_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return elapsed_ >= until; });
    --sleepers_;
  }

  // Moves the time on and wakes the sleeps that have ended.
  void advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    elapsed_ += by;
    changed_.notify_all();
  }
  // Waits (in real time, at most `limit`) until `count` threads sleep on this clock.
  bool wait_for_sleepers(int count, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return sleepers_ >= count; });
  }
  // The wall clock's reading at time zero.
  void set_wall_start(std::chrono::system_clock::time_point start) {
    std::lock_guard lock(mutex_);
    wall_start_ = start;
  }
  std::vector<std::chrono::milliseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }
  std::chrono::milliseconds elapsed() const {
    std::lock_guard lock(mutex_);
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed_);
  }

 private:
  const bool automatic_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::steady_clock::duration elapsed_{};
  std::chrono::system_clock::time_point wall_start_{std::chrono::seconds(1'700'000'000)};
  std::vector<std::chrono::milliseconds> sleeps_;
  int sleepers_ = 0;
};

}  // namespace vorn::fakes
