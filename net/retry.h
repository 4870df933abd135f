// When to try a failed request again: the back-off between attempts and the Retry-After header.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "net/clock.h"

namespace vorn::net {

// 1000 × 2^(attempt − 1) ms plus a jitter of 0 to 249 ms: the milliseconds within the wall
// clock's current second, modulo 250 (0 before 1970). Attempts count from 1.
std::uint64_t retry_backoff_ms(std::uint32_t attempt, Clock& clock);

// The seconds a Retry-After value asks for: a decimal whole number with an optional leading "+"
// and nothing else, above zero and within 64 bits. Anything else (a date, a fraction, blanks,
// zero, a sign "-") counts as absent.
std::optional<std::uint64_t> parse_retry_after(std::optional<std::string_view> value);

// The longest wait a Retry-After may ask for: a service cannot park a call for longer.
inline constexpr std::chrono::seconds kRetryAfterCap{60};

// The wait for `seconds` of Retry-After, at most kRetryAfterCap.
std::chrono::milliseconds retry_after_wait(std::uint64_t seconds);

}  // namespace vorn::net
