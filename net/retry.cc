/*
 * Turns an attempt number or a Retry-After value into a wait; nothing here sleeps. The header path
 * runs in two steps: parse_retry_after() yields seconds or nothing, and retry_after_wait() caps
 * them.
 */
#include "net/retry.h"

#include <algorithm>
#include <limits>

namespace vorn::net {

std::uint64_t retry_backoff_ms(std::uint32_t attempt, Clock& clock) {
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall_now().time_since_epoch())
          .count();
  const std::uint64_t jitter =
      since_epoch < 0 ? 0 : static_cast<std::uint64_t>(since_epoch % 1000) % 250;
  // The shift stops at 53: 1000 × 2^53 plus the jitter still fits in 64 bits, whereas a shift of
  // 64 or more would be undefined.
  const std::uint32_t shift = attempt == 0 ? 0 : std::min<std::uint32_t>(attempt - 1, 53);
  return (std::uint64_t{1000} << shift) + jitter;
}

std::optional<std::uint64_t> parse_retry_after(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string_view digits = *value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t seconds = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap unnoticed. With
    // 1844674407370955161 read so far, a final 5 still fits and a 6 does not.
    if (seconds > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    seconds = seconds * 10 + d;
  }
  if (seconds == 0) return std::nullopt;
  return seconds;
}

std::chrono::milliseconds retry_after_wait(std::uint64_t seconds) {
  const auto cap = static_cast<std::uint64_t>(kRetryAfterCap.count());
  // The cap comes before the cast, so a huge count cannot turn negative.
  return std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds, cap)));
}

}  // namespace vorn::net
