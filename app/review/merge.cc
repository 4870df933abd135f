// Three-way merges for changes another writer made to a document the user also edited: the
// other writer's changes (base to theirs) carried onto the user's version (ours), so that a
// review of "ours against the result" shows exactly the other writer's changes.
#include <algorithm>
#include <map>
#include <set>

#include "app/review/review.h"

namespace vorn::review {

namespace {

// One replaced stretch of the base: lines [begin, end) became `lines`.
struct Change {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<std::string> lines;
};

std::vector<Change> changes_from(std::string_view base, std::string_view other) {
  std::vector<Change> out;
  std::size_t at = 0;  // base line number
  std::optional<Change> open;
  for (const DiffLine& line : diff_lines(base, other)) {
    if (line.kind == ChangeKind::kUnchanged) {
      if (open) out.push_back(std::move(*open));
      open.reset();
      ++at;
      continue;
    }
    if (!open) open = Change{at, at, {}};
    if (line.kind == ChangeKind::kRemoved) {
      ++at;
      open->end = at;
    } else {
      open->lines.push_back(line.text);
    }
  }
  if (open) out.push_back(std::move(*open));
  return out;
}

// The base's lines [lo, hi) with one side's changes inside that stretch applied.
std::string apply_within(const std::vector<std::string_view>& base, std::size_t lo, std::size_t hi,
                         const std::vector<const Change*>& changes) {
  std::string out;
  std::size_t at = lo;
  for (const Change* c : changes) {
    for (; at < c->begin; ++at) out += base[at];
    for (const auto& l : c->lines) out += l;
    at = c->end;
  }
  for (; at < hi; ++at) out += base[at];
  return out;
}

std::optional<std::string> text_id_of(const Json& row) {
  if (!row.is_object()) return std::nullopt;
  auto it = row.find("id");
  if (it == row.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

namespace {

bool ends_line(std::string_view text) {
  return text.empty() || text.back() == '\n' || text.back() == '\r';
}

std::string merge_lines(std::string_view base, std::string_view ours, std::string_view theirs);

}  // namespace

std::string merge_text_three_way(std::string_view base, std::string_view ours,
                                 std::string_view theirs) {
  if (theirs == base || ours == theirs) return std::string(ours);
  if (ours == base) return std::string(theirs);
  // A last line without its line feed compares as a line that has one: text added after it by
  // one side is then an addition, not a change of that line.
  auto closed = [](std::string_view text) {
    return ends_line(text) ? std::string(text) : std::string(text) + "\n";
  };
  std::string out = merge_lines(closed(base), closed(ours), closed(theirs));
  if (!ends_line(ours) && !out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

namespace {

std::string merge_lines(std::string_view base, std::string_view ours, std::string_view theirs) {
  const std::vector<std::string_view> lines = split_lines(base);
  const std::vector<Change> a = changes_from(base, ours);
  const std::vector<Change> b = changes_from(base, theirs);
  std::string out;
  std::size_t at = 0;  // base lines before this are written
  std::size_t ia = 0, ib = 0;
  while (ia < a.size() || ib < b.size()) {
    // The next stretch: changes of either side that overlap, taken together. Two insertions at
    // one place overlap; a change that only touches another does not.
    const bool take_a = ib == b.size() || (ia < a.size() && a[ia].begin <= b[ib].begin);
    std::size_t lo = take_a ? a[ia].begin : b[ib].begin;
    std::size_t hi = take_a ? a[ia].end : b[ib].end;
    std::vector<const Change*> in_a, in_b;
    auto overlaps = [&](const Change& c) {
      return c.begin < hi || (c.begin == hi && c.begin == c.end && lo == hi);
    };
    bool grew = true;
    while (grew) {
      grew = false;
      while (ia < a.size() && (in_a.empty() && in_b.empty() ? take_a : overlaps(a[ia]))) {
        in_a.push_back(&a[ia]);
        hi = std::max(hi, a[ia].end);
        ++ia;
        grew = true;
      }
      while (ib < b.size() && (in_a.empty() && in_b.empty() ? !take_a : overlaps(b[ib]))) {
        in_b.push_back(&b[ib]);
        hi = std::max(hi, b[ib].end);
        ++ib;
        grew = true;
      }
    }
    for (; at < lo; ++at) out += lines[at];
    const std::string mine = apply_within(lines, lo, hi, in_a);
    const std::string other = apply_within(lines, lo, hi, in_b);
    if (in_b.empty()) {
      out += mine;
    } else if (in_a.empty()) {
      out += other;
    } else {
      // Both changed the same stretch: the user's text stays, the other writer's follows it, so
      // that nothing of the user's is proposed for removal.
      out += mine;
      if (other != mine) out += other;
    }
    at = hi;
  }
  for (; at < lines.size(); ++at) out += lines[at];
  return out;
}

}  // namespace

std::vector<Json> merge_rows_three_way(const std::vector<Json>& base, const std::vector<Json>& ours,
                                       const std::vector<Json>& theirs) {
  std::map<std::string, const Json*> base_by_id, theirs_by_id;
  for (const Json& r : base) {
    if (auto id = text_id_of(r)) base_by_id.emplace(*id, &r);
  }
  for (const Json& r : theirs) {
    if (auto id = text_id_of(r)) theirs_by_id.emplace(*id, &r);
  }
  std::set<std::string> ours_ids;
  std::vector<Json> out;
  for (const Json& row : ours) {
    const auto id = text_id_of(row);
    if (!id) {
      out.push_back(row);
      continue;
    }
    ours_ids.insert(*id);
    auto b = base_by_id.find(*id);
    auto t = theirs_by_id.find(*id);
    if (b == base_by_id.end()) {
      out.push_back(row);  // the user's own new row
      continue;
    }
    if (t == theirs_by_id.end()) {
      // Removed by the other writer: proposed only when the user left the row as it was.
      if (row != *b->second) out.push_back(row);
      continue;
    }
    const Json& before = *b->second;
    const Json& after = *t->second;
    Json merged = row;
    if (after != before && merged.is_object() && after.is_object()) {
      std::set<std::string> keys;
      for (auto it = before.begin(); before.is_object() && it != before.end(); ++it) {
        keys.insert(it.key());
      }
      for (auto it = after.begin(); it != after.end(); ++it) keys.insert(it.key());
      for (const std::string& k : keys) {
        const Json* was = before.is_object() && before.contains(k) ? &before.at(k) : nullptr;
        const Json* now = after.contains(k) ? &after.at(k) : nullptr;
        if ((was && now && *was == *now) || (!was && !now)) continue;
        // The other writer's value of a field it changed; a field both changed shows theirs in
        // the review, and rejecting it keeps the user's.
        if (now) {
          merged[k] = *now;
        } else {
          merged.erase(k);
        }
      }
    }
    out.push_back(std::move(merged));
  }
  // Rows the other writer added, in its order; rows the user removed stay removed.
  for (const Json& row : theirs) {
    const auto id = text_id_of(row);
    if (id) {
      if (ours_ids.count(*id) || base_by_id.count(*id)) continue;
    } else if (std::find(base.begin(), base.end(), row) != base.end() ||
               std::find(ours.begin(), ours.end(), row) != ours.end()) {
      continue;
    }
    out.push_back(row);
  }
  return out;
}

}  // namespace vorn::review
