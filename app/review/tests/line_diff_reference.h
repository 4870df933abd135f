// The unoptimised line comparison, kept for tests as the yardstick for diff_lines.
#pragma once

#include <string_view>
#include <vector>

#include "app/review/review.h"

namespace vorn::review::reference {

std::vector<std::string_view> split_lines(std::string_view text);
std::vector<DiffLine> diff_lines(std::string_view current, std::string_view proposed);

}  // namespace vorn::review::reference
