// Line comparison of note reviews; included by review.h, the queue's public header.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::review {

enum class ChangeKind { kUnchanged, kAdded, kRemoved };

// "unchanged", "added" or "removed".
std::string_view change_kind_name(ChangeKind kind);

struct DiffLine {
  std::optional<std::uint64_t> hunk;  // none for unchanged lines
  ChangeKind kind = ChangeKind::kUnchanged;
  std::string text;  // the line with its terminator

  bool operator==(const DiffLine&) const = default;
};

struct ReviewChange {
  ChangeKind kind = ChangeKind::kUnchanged;
  std::string text;
  // Its number from 1: in the current text for an unchanged or removed line, in the proposed text
  // for an added one.
  std::uint64_t line = 0;

  bool operator==(const ReviewChange&) const = default;
};

struct ReviewHunk {
  std::uint64_t id = 0;
  std::vector<ReviewChange> changes;

  bool operator==(const ReviewHunk&) const = default;
};

// Cuts a text into lines; a line ends after "\n", "\r\n" or a lone "\r" and keeps it.
std::vector<std::string_view> split_lines(std::string_view text);

// Both texts compared line by line (Myers; runs of changes then slid down past equal lines and
// joined where they meet): unchanged lines once, and within each replaced stretch the removed
// lines before the added ones. A changed line 7 or more unchanged lines after the previous one
// starts a new hunk. Where the shortest edit would take long to find (many lines changed in a
// long text), a bounded search in the manner of GNU diff gives an edit that may be a little
// longer; the lines still rebuild both texts exactly. The last comparison is kept, so that
// accepting the review just shown does not compare again.
std::vector<DiffLine> diff_lines(std::string_view current, std::string_view proposed);

// The hunks of the comparison, each with up to 3 unchanged lines of context on either side.
std::vector<ReviewHunk> build_review_hunks(std::string_view current, std::string_view proposed);

// The current text with the proposal's lines taken only in the accepted hunks.
std::string merge_accepted_hunks(std::string_view current, std::string_view proposed,
                                 const std::set<std::uint64_t>& accepted);

namespace detail {
// diff_lines with the exact search limited to `exact_steps` (negative: no limit), nothing kept.
std::vector<DiffLine> diff_lines_searching(std::string_view current, std::string_view proposed,
                                           std::int64_t exact_steps);
// Drops the kept comparison (benchmarks time the comparison itself).
void forget_last_comparison();
}  // namespace detail

}  // namespace vorn::review
