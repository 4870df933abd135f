// Running a batch of independent jobs on a few threads, for packing and unpacking archives.
// Internal to app/workbook.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace vorn::workbook {

// Workers for one batch of independent jobs: one per core, at most eight.
inline unsigned worker_count(size_t jobs) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>({cores, 8, jobs})));
}

// Runs `job(i)` for every i below `count` on up to `threads` threads, the caller's included.
template <class Job>
void run_parallel(size_t count, unsigned threads, const Job& job) {
  std::atomic<size_t> next{0};
  auto loop = [&] {
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) job(i);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads && t < count; ++t) {
    try {
      pool.emplace_back(loop);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others share the work
    }
  }
  loop();
  for (auto& t : pool) t.join();
}

}  // namespace vorn::workbook
