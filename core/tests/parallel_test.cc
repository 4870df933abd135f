/*
 * Runs for_each_index with no work, with fewer indexes than workers and with many more, and checks
 * that an exception reaches the caller.
 */
#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace vorn {
namespace {

TEST(ForEachIndex, EveryIndexOnceAndTheFirstFailureRethrown) {
  for (std::size_t count : {0, 1, 7, 500}) {
    for (std::size_t workers : {1, 4, 16}) {
      // Each index has its own atomic counter, so a skipped or repeated index shows up even when
      // workers run at once.
      std::vector<std::atomic<int>> runs(count);
      for_each_index(count, workers, [&](std::size_t i) { ++runs[i]; });
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i], 1) << count << "/" << workers;
    }
  }
  EXPECT_THROW(for_each_index(100, 4,
                              [](std::size_t i) {
                                if (i == 42) throw std::runtime_error("x");
                              }),
               std::runtime_error);
}

}  // namespace
}  // namespace vorn
