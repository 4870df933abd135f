/*
 * Counts the pages granted and keeps a digest of each token, so a listing ends at the limit or at
 * the first repeat.
 */
#include "net/paging.h"

#include <functional>

namespace vorn::net {

PageGuard::Verdict PageGuard::next(std::string_view token) {
  if (pages_ >= kMaxPages) return Verdict::kTooMany;
  if (!seen_.emplace(std::hash<std::string_view>{}(token)).second) return Verdict::kRepeated;
  ++pages_;
  return Verdict::kGo;
}

}  // namespace vorn::net
