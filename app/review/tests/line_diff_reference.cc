// The line comparison as it stood before lines were numbered (texts compared directly, no
// shortcuts); kept for tests only, as the yardstick that the faster comparison must match.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <utility>

#include "app/review/tests/line_diff_reference.h"

namespace vorn::review::reference {
namespace {

using Lines = std::vector<std::string_view>;
using Index = std::ptrdiff_t;

enum class OpTag { kEqual, kRemove, kInsert };

// A stretch of len lines. Removed stretches are read through old_index and added ones through
// new_index. Equal ones are read through old_index alone; their new_index is not kept up once
// Compactor moves things.
struct Op {
  OpTag tag;
  Index old_index;
  Index new_index;
  Index len;
};

// Diagonal-indexed furthest-reaching values; k may be negative.
class Frontier {
 public:
  // Holds k from -(max_d + 1) to max_d + 1, because a round reads the neighbours k - 1 and k + 1.
  // For max_d = 3 that is 9 slots, with k = -4 in slot 0.
  explicit Frontier(Index max_d)
      : offset_(max_d + 1), v_(static_cast<std::size_t>(2 * max_d + 3), 0) {}
  Index& operator[](Index k) { return v_[static_cast<std::size_t>(k + offset_)]; }

 private:
  Index offset_;
  std::vector<Index> v_;
};

// The two searches meet after at most half of all edits, rounded up; the extra one makes the bound
// exclusive. For 3 and 4 lines this gives 5, so d runs from 0 to 4.
Index max_d(Index n, Index m) { return (n + m + 1) / 2 + 1; }

// Divide and conquer: strip what is equal at both ends, find a point on a shortest edit path, then
// solve the two sides of it. It keeps references to the line lists, which must outlive it.
class Myers {
 public:
  Myers(const Lines& a, const Lines& b)
      : a_(a),
        b_(b),
        vf_(max_d(static_cast<Index>(a.size()), static_cast<Index>(b.size()))),
        vb_(max_d(static_cast<Index>(a.size()), static_cast<Index>(b.size()))) {}

  // Moves the result out, so an object serves for one run.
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
    // Diagonal k of the forward search is diagonal delta - k of the backward one. With an odd
    // delta the two can first meet during a forward step, with an even one during a backward step,
    // so each loop tests just its own case.
    const Index delta = n - m;
    const bool odd = (delta & 1) != 0;
    // Slot 1 is all that needs resetting. Each round reads only slots that the previous round or
    // the current one wrote, so values left over from other ranges are never used.
    vf_[1] = 0;
    vb_[1] = 0;
    const Index d_max = max_d(n, m);
    for (Index d = 0; d < d_max; ++d) {
      for (Index k = d; k >= -d; k -= 2) {
        // Takes whichever neighbour got further: from k + 1 by adding a line (x stays), from k - 1
        // by removing one (x grows by one). At the two outer diagonals only one neighbour exists.
        Index x = (k == -d || (k != d && vf_[k - 1] < vf_[k + 1])) ? vf_[k + 1] : vf_[k - 1] + 1;
        const Index y = x - k;
        const Index x0 = x;
        const Index y0 = y;
        // y can fall outside the range on outer diagonals, so it is checked before any line is
        // compared.
        if (x < n && y >= 0 && y < m) x += prefix(a0 + x, a0 + n, b0 + y, b0 + m);
        vf_[k] = x;
        // The forward search has covered vf_ lines from the start and the backward one vb_ lines
        // from the end; a sum of n or more means that they have met.
        if (odd && std::abs(k - delta) <= d - 1 && vf_[k] + vb_[-(k - delta)] >= n) {
          return std::pair{x0 + a0, y0 + b0};
        }
      }
      for (Index k = d; k >= -d; k -= 2) {
        Index x = (k == -d || (k != d && vb_[k - 1] < vb_[k + 1])) ? vb_[k + 1] : vb_[k - 1] + 1;
        Index y = x - k;
        if (x < n && y >= 0 && y < m) {
          const Index advance = suffix(a0, a0 + n - x, b0, b0 + m - y);
          x += advance;
          y += advance;
        }
        vb_[k] = x;
        if (!odd && std::abs(k - delta) <= d && vb_[k] + vf_[-(k - delta)] >= n) {
          // Backward positions count from the end and are converted here. As in the forward case,
          // the point returned is the upper end of the equal stretch.
          return std::pair{n - x + a0, m - y + b0};
        }
      }
    }
    return std::nullopt;
  }

  // Stretches are pushed in text order: equal start, middle, equal end. For A, B against B, A the
  // split is (0, 1): the first half adds B, and the second keeps A and removes B.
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
      // With no split found, the whole range counts as replaced.
      push(OpTag::kRemove, a0, b0, a1 - a0);
      push(OpTag::kInsert, a0, b0, b1 - b0);
    }

    if (suf > 0) push(OpTag::kEqual, suf_a, suf_b, suf);
  }

  const Lines& a_;
  const Lines& b_;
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
  Compactor(const Lines& a, const Lines& b, std::vector<Op>& ops) : a_(a), b_(b), ops_(ops) {}

  void run() {
    // Removed stretches are settled before added ones. Both shifts return the stretch's new
    // position, since sliding, swapping and merging move it within the list.
    for (OpTag pass : {OpTag::kRemove, OpTag::kInsert}) {
      for (std::size_t i = 0; i < ops_.size(); ++i) {
        if (ops_[i].tag != pass) continue;
        i = shift_up(i);
        i = shift_down(i);
      }
    }
  }

 private:
  std::string_view line(const Op& op, Index k) const {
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
        // Inserting may have moved the list in memory, so prev and cur are no longer usable and
        // the stretch is looked up again by index.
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

  // The mirror image of shift_up, taking equal lines from the start of the next stretch and
  // handing them to the one before.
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
          // The new equal stretch went in ahead of the change, so its index moves on by one.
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

  const Lines& a_;
  const Lines& b_;
  std::vector<Op>& ops_;
};

}  // namespace

// Lines keep their endings, so "a\r\nb\rc" gives "a\r\n", "b\r" and "c", and lines that differ
// only in ending are unequal. Empty text has no lines, and a final newline adds no empty one. The
// views point into the text, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(text.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::vector<DiffLine> diff_lines(std::string_view current, std::string_view proposed) {
  const Lines a = split_lines(current);
  const Lines b = split_lines(proposed);
  std::vector<Op> ops = Myers(a, b).run();
  Compactor(a, b, ops).run();

  std::vector<DiffLine> out;
  std::uint64_t hunks_opened = 0;
  bool any_hunk = false;
  std::size_t unchanged_run = 0;
  auto changed = [&](ChangeKind kind, std::string_view text) {
    // The first change opens hunk 0. A later one opens a new hunk only after 7 or more unchanged
    // lines; with 6 in between, both changes share a hunk.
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
          // Unchanged lines carry no hunk number, and their text is taken from the current side.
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
  // Changes at the very end have no equal stretch after them to trigger the flush, and would be
  // lost without this call.
  flush();
  return out;
}

}  // namespace vorn::review::reference
