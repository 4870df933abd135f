// Work split over a few threads: indices handed out one at a time, the caller's thread among the
// workers.
#pragma once

#include <cstddef>
#include <functional>

namespace vorn {

// The most threads a piece of parallel work runs on: the hardware's, at most eight.
std::size_t worker_threads();

// Calls fn(i) for every i below `count` on up to `workers` threads (the caller's among them).
// Each index runs exactly once; the first exception thrown is rethrown here after all joined.
void for_each_index(std::size_t count, std::size_t workers,
                    const std::function<void(std::size_t)>& fn);

}  // namespace vorn
