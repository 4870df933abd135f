// Myers' difference (the linear-space divide-and-conquer form with common prefix and suffix
// stripped at every level, then compacted) over lines numbered by their text, hunk grouping and
// the merge of accepted hunks.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "app/review/line_diff.h"

namespace vorn::review {
namespace {

using Lines = std::vector<std::string_view>;
// Lines by number: equal texts share a number, so the comparison compares integers.
using Codes = std::vector<std::uint32_t>;
using Index = std::ptrdiff_t;

enum class OpTag { kEqual, kRemove, kInsert };

struct Op {
  OpTag tag;
  Index old_index;
  Index new_index;
  Index len;
};

// Diagonal-indexed furthest-reaching values; k may be negative.
class Frontier {
 public:
  explicit Frontier(Index max_d)
      : offset_(max_d + 1), v_(static_cast<std::size_t>(2 * max_d + 3), 0) {}
  // Where diagonal 0 sits; diagonals either side of it follow.
  Index* zero() { return v_.data() + offset_; }

 private:
  Index offset_;
  std::vector<Index> v_;
};

Index max_d(Index n, Index m) { return (n + m + 1) / 2 + 1; }

class Myers {
 public:
  Myers(const Codes& a, const Codes& b)
      : a_(a),
        b_(b),
        vf_(max_d(static_cast<Index>(a.size()), static_cast<Index>(b.size()))),
        vb_(max_d(static_cast<Index>(a.size()), static_cast<Index>(b.size()))) {}

  std::vector<Op> run() {
    conquer(0, static_cast<Index>(a_.size()), 0, static_cast<Index>(b_.size()));
    return std::move(ops_);
  }

 private:
  Index prefix(Index a0, Index a1, Index b0, Index b1) const {
    Index n = 0;
    while (a0 + n < a1 && b0 + n < b1 && a_[a0 + n] == b_[b0 + n]) ++n;
    return n;
  }
  Index suffix(Index a0, Index a1, Index b0, Index b1) const {
    Index n = 0;
    while (a1 - n > a0 && b1 - n > b0 && a_[a1 - n - 1] == b_[b1 - n - 1]) ++n;
    return n;
  }

  void push(OpTag tag, Index old_index, Index new_index, Index len) {
    ops_.push_back(Op{tag, old_index, new_index, len});
  }

  // The split point of the middle snake of a[a0, a0+n) against b[b0, b0+m).
  std::optional<std::pair<Index, Index>> middle_snake(Index a0, Index n, Index b0, Index m) {
    const Index delta = n - m;
    const bool odd = (delta & 1) != 0;
    Index* const vf = vf_.zero();
    Index* const vb = vb_.zero();
    const std::uint32_t* const a = a_.data() + a0;
    const std::uint32_t* const b = b_.data() + b0;
    vf[1] = 0;
    vb[1] = 0;
    const Index d_max = max_d(n, m);
    for (Index d = 0; d < d_max; ++d) {
      for (Index k = d; k >= -d; k -= 2) {
        Index x = (k == -d || (k != d && vf[k - 1] < vf[k + 1])) ? vf[k + 1] : vf[k - 1] + 1;
        const Index x0 = x;
        const Index y0 = x - k;
        if (x < n && y0 >= 0 && y0 < m) {
          for (Index y = y0; x < n && y < m && a[x] == b[y]; ++y) ++x;
        }
        vf[k] = x;
        if (odd && std::abs(k - delta) <= d - 1 && x + vb[delta - k] >= n) {
          return std::pair{x0 + a0, y0 + b0};
        }
      }
      for (Index k = d; k >= -d; k -= 2) {
        Index x = (k == -d || (k != d && vb[k - 1] < vb[k + 1])) ? vb[k + 1] : vb[k - 1] + 1;
        Index y = x - k;
        if (x < n && y >= 0 && y < m) {
          // Backwards from the ends: x and y count the lines consumed there.
          while (x < n && y < m && a[n - x - 1] == b[m - y - 1]) {
            ++x;
            ++y;
          }
        }
        vb[k] = x;
        if (!odd && std::abs(k - delta) <= d && x + vf[delta - k] >= n) {
          return std::pair{n - x + a0, m - y + b0};
        }
      }
    }
    return std::nullopt;
  }

  void conquer(Index a0, Index a1, Index b0, Index b1) {
    const Index pre = prefix(a0, a1, b0, b1);
    if (pre > 0) push(OpTag::kEqual, a0, b0, pre);
    a0 += pre;
    b0 += pre;
    const Index suf = suffix(a0, a1, b0, b1);
    const Index suf_a = a1 - suf;
    const Index suf_b = b1 - suf;
    a1 -= suf;
    b1 -= suf;

    if (a0 == a1 && b0 == b1) {
      // nothing between prefix and suffix
    } else if (b0 == b1) {
      push(OpTag::kRemove, a0, b0, a1 - a0);
    } else if (a0 == a1) {
      push(OpTag::kInsert, a0, b0, b1 - b0);
    } else if (auto split = middle_snake(a0, a1 - a0, b0, b1 - b0)) {
      conquer(a0, split->first, b0, split->second);
      conquer(split->first, a1, split->second, b1);
    } else {
      push(OpTag::kRemove, a0, b0, a1 - a0);
      push(OpTag::kInsert, a0, b0, b1 - b0);
    }

    if (suf > 0) push(OpTag::kEqual, suf_a, suf_b, suf);
  }

  const Codes& a_;
  const Codes& b_;
  Frontier vf_;
  Frontier vb_;
  std::vector<Op> ops_;
};

// Slides every removed and then every added stretch as far up and then as far down as equal
// lines allow, merging stretches that meet; a run of changes thereby ends in its lowest
// position and neighbouring runs of the same kind join. Equal runs are addressed by their
// current-text lines, removed runs likewise, added runs by their proposal lines.
class Compactor {
 public:
  Compactor(const Codes& a, const Codes& b, std::vector<Op>& ops) : a_(a), b_(b), ops_(ops) {}

  void run() {
    for (OpTag pass : {OpTag::kRemove, OpTag::kInsert}) {
      for (std::size_t i = 0; i < ops_.size(); ++i) {
        if (ops_[i].tag != pass) continue;
        i = shift_up(i);
        i = shift_down(i);
      }
    }
  }

 private:
  std::uint32_t line(const Op& op, Index k) const {
    return op.tag == OpTag::kInsert ? b_[static_cast<std::size_t>(op.new_index + k)]
                                    : a_[static_cast<std::size_t>(op.old_index + k)];
  }
  Index common_suffix(const Op& x, const Op& y) const {
    Index n = 0;
    while (n < x.len && n < y.len && line(x, x.len - n - 1) == line(y, y.len - n - 1)) ++n;
    return n;
  }
  Index common_prefix(const Op& x, const Op& y) const {
    Index n = 0;
    while (n < x.len && n < y.len && line(x, n) == line(y, n)) ++n;
    return n;
  }
  static void move(Op& op, Index by) {
    if (op.tag == OpTag::kInsert) {
      op.new_index += by;
    } else {
      op.old_index += by;
    }
  }
  void erase(std::size_t i) { ops_.erase(ops_.begin() + static_cast<std::ptrdiff_t>(i)); }
  void insert_equal(std::size_t i, Index old_index, Index len) {
    ops_.insert(ops_.begin() + static_cast<std::ptrdiff_t>(i),
                Op{OpTag::kEqual, old_index, 0, len});
  }

  std::size_t shift_up(std::size_t i) {
    while (i > 0) {
      Op& prev = ops_[i - 1];
      Op& cur = ops_[i];
      if (prev.tag == OpTag::kEqual) {
        const Index n = common_suffix(prev, cur);
        if (n == 0) break;
        // The equal lines that the change passes end up right after it.
        const Index equal_at =
            cur.tag == OpTag::kRemove ? cur.old_index + cur.len - n : prev.old_index + prev.len - n;
        move(cur, -n);
        prev.len -= n;
        if (i + 1 < ops_.size() && ops_[i + 1].tag == OpTag::kEqual) {
          ops_[i + 1].old_index -= n;
          ops_[i + 1].len += n;
        } else {
          insert_equal(i + 1, equal_at, n);
        }
        if (ops_[i - 1].len == 0) {
          erase(i - 1);
          --i;
        }
      } else if (prev.tag != cur.tag) {
        std::swap(prev, cur);
        --i;
      } else {
        prev.len += cur.len;
        erase(i);
        --i;
      }
    }
    return i;
  }

  std::size_t shift_down(std::size_t i) {
    while (i + 1 < ops_.size()) {
      Op& cur = ops_[i];
      Op& next = ops_[i + 1];
      if (next.tag == OpTag::kEqual) {
        const Index n = common_prefix(cur, next);
        if (n == 0) break;
        // The equal lines that the change passes end up right before it.
        const Index equal_at = cur.tag == OpTag::kRemove ? cur.old_index : next.old_index;
        move(cur, n);
        next.old_index += n;
        next.len -= n;
        if (i > 0 && ops_[i - 1].tag == OpTag::kEqual) {
          ops_[i - 1].len += n;
        } else {
          insert_equal(i, equal_at, n);
          ++i;
        }
        if (ops_[i + 1].len == 0) erase(i + 1);
      } else if (next.tag != cur.tag) {
        std::swap(cur, next);
        ++i;
      } else {
        cur.len += next.len;
        erase(i + 1);
      }
    }
    return i;
  }

  const Codes& a_;
  const Codes& b_;
  std::vector<Op>& ops_;
};

// Numbers both sides' lines alike.
std::pair<Codes, Codes> number_lines(const Lines& a, const Lines& b) {
  std::unordered_map<std::string_view, std::uint32_t> numbers;
  numbers.reserve(a.size() + b.size());
  auto number = [&](const Lines& lines) {
    Codes codes;
    codes.reserve(lines.size());
    for (std::string_view line : lines) {
      codes.push_back(
          numbers.try_emplace(line, static_cast<std::uint32_t>(numbers.size())).first->second);
    }
    return codes;
  };
  Codes ca = number(a);
  Codes cb = number(b);
  return {std::move(ca), std::move(cb)};
}

}  // namespace

std::string_view change_kind_name(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::kAdded:
      return "added";
    case ChangeKind::kRemoved:
      return "removed";
    case ChangeKind::kUnchanged:
      break;
  }
  return "unchanged";
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  const std::size_t size = text.size();
  // The next "\n" or "\r" at or after `from`, else the size.
  auto find = [&](char c, std::size_t from) {
    const void* hit = from < size ? std::memchr(text.data() + from, c, size - from) : nullptr;
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : size;
  };
  std::size_t start = 0;
  std::size_t next_lf = find('\n', 0);
  std::size_t next_cr = find('\r', 0);
  while (start < size) {
    std::size_t end = std::min(next_lf, next_cr);
    if (end == size) break;
    if (text[end] == '\r' && end + 1 < size && text[end + 1] == '\n') ++end;
    lines.push_back(text.substr(start, end + 1 - start));
    start = end + 1;
    if (next_lf < start) next_lf = find('\n', start);
    if (next_cr < start) next_cr = find('\r', start);
  }
  if (start < size) lines.push_back(text.substr(start));
  return lines;
}

std::vector<DiffLine> diff_lines(std::string_view current, std::string_view proposed) {
  const Lines a = split_lines(current);
  const Lines b = split_lines(proposed);
  const auto [ca, cb] = number_lines(a, b);
  std::vector<Op> ops = Myers(ca, cb).run();
  Compactor(ca, cb, ops).run();

  std::vector<DiffLine> out;
  std::uint64_t hunks_opened = 0;
  bool any_hunk = false;
  std::size_t unchanged_run = 0;
  auto changed = [&](ChangeKind kind, std::string_view text) {
    if (!any_hunk || unchanged_run >= 7) {
      ++hunks_opened;
      any_hunk = true;
    }
    out.push_back(DiffLine{hunks_opened - 1, kind, std::string(text)});
    unchanged_run = 0;
  };

  // Everything between two unchanged stretches is one replaced stretch: its removed lines come
  // before its added ones, whatever order the comparison found them in.
  std::vector<std::string_view> removed;
  std::vector<std::string_view> added;
  auto flush = [&] {
    for (auto line : removed) changed(ChangeKind::kRemoved, line);
    for (auto line : added) changed(ChangeKind::kAdded, line);
    removed.clear();
    added.clear();
  };
  for (const Op& op : ops) {
    switch (op.tag) {
      case OpTag::kEqual:
        flush();
        for (Index i = 0; i < op.len; ++i) {
          out.push_back(DiffLine{std::nullopt, ChangeKind::kUnchanged,
                                 std::string(a[static_cast<std::size_t>(op.old_index + i)])});
          ++unchanged_run;
        }
        break;
      case OpTag::kRemove:
        for (Index i = 0; i < op.len; ++i) {
          removed.push_back(a[static_cast<std::size_t>(op.old_index + i)]);
        }
        break;
      case OpTag::kInsert:
        for (Index i = 0; i < op.len; ++i) {
          added.push_back(b[static_cast<std::size_t>(op.new_index + i)]);
        }
        break;
    }
  }
  flush();
  return out;
}

std::vector<ReviewHunk> build_review_hunks(std::string_view current, std::string_view proposed) {
  const std::vector<DiffLine> lines = diff_lines(current, proposed);
  std::vector<ReviewHunk> hunks;
  std::vector<std::size_t> last_position;  // last line of each hunk built
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const DiffLine& line = lines[i];
    if (!line.hunk) continue;
    if (hunks.empty() || hunks.back().id != *line.hunk) {
      ReviewHunk hunk{*line.hunk, {}};
      for (std::size_t j = i >= 3 ? i - 3 : 0; j < i; ++j) {
        if (!lines[j].hunk) hunk.changes.push_back({ChangeKind::kUnchanged, lines[j].text});
      }
      hunks.push_back(std::move(hunk));
      last_position.push_back(i);
    }
    hunks.back().changes.push_back({line.kind, line.text});
    last_position.back() = i;
  }
  for (std::size_t h = 0; h < hunks.size(); ++h) {
    for (std::size_t j = last_position[h] + 1; j <= last_position[h] + 3 && j < lines.size(); ++j) {
      if (lines[j].hunk) break;
      hunks[h].changes.push_back({ChangeKind::kUnchanged, lines[j].text});
    }
  }
  return hunks;
}

std::string merge_accepted_hunks(std::string_view current, std::string_view proposed,
                                 const std::set<std::uint64_t>& accepted) {
  std::string out;
  for (const DiffLine& line : diff_lines(current, proposed)) {
    const bool taken = line.hunk && accepted.count(*line.hunk) > 0;
    if (line.kind == ChangeKind::kUnchanged || (line.kind == ChangeKind::kAdded && taken) ||
        (line.kind == ChangeKind::kRemoved && !taken)) {
      out += line.text;
    }
  }
  return out;
}

}  // namespace vorn::review
