// Paged listings of outside services: a service that never stops handing out a next page (or
// hands out one it gave before) must not keep a listing going for ever.
#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_set>

namespace vorn::net {

class PageGuard {
 public:
  static constexpr std::size_t kMaxPages = 10'000;

  enum class Verdict {
    kGo,        // ask for the page
    kTooMany,   // kMaxPages pages were asked for already
    kRepeated,  // this token came before: the listing would go round in a circle
  };

  // Called before each page is asked for; `token` names the page (empty for the first one).
  Verdict next(std::string_view token);

 private:
  std::size_t pages_ = 0;
  // Digests, not the tokens: a service may hand out long ones.
  std::unordered_set<std::size_t> seen_;
};

}  // namespace vorn::net
