// Myers' difference (the linear-space divide-and-conquer form with common prefix and suffix
// stripped at every level, stretches without a shared line replaced whole, then compacted) over
// lines numbered by their text, with a bounded search where the exact one would take too long;
// hunk grouping and the merge of accepted hunks.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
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

// How far one comparison may search. An exact search stops once it has taken `budget` steps
// (negative: no limit). A bounded search (`too_expensive` above 0) replaces a stretch whose sides
// share no line without searching it, and from `too_expensive` edits on a middle snake search
// gives up on the shortest edit and splits at the furthest-reaching diagonal, as GNU diff does.
// (The exact search does not take the first shortcut: it would move some changes by a line
// against the plain search's alignment.)
struct SearchBounds {
  std::int64_t budget = -1;
  Index too_expensive = 0;
};

class Myers {
 public:
  // `codes` is the number of distinct line numbers on both sides.
  Myers(const Codes& a, const Codes& b, std::size_t codes, SearchBounds bounds)
      : a_(a),
        b_(b),
        vf_(max_d(static_cast<Index>(a.size()), static_cast<Index>(b.size()))),
        vb_(max_d(static_cast<Index>(a.size()), static_cast<Index>(b.size()))),
        seen_(bounds.too_expensive > 0 ? codes : 0, 0),
        budget_(bounds.budget),
        too_expensive_(bounds.too_expensive) {}

  // None when the search ran out of its budget.
  std::optional<std::vector<Op>> run() {
    conquer(0, static_cast<Index>(a_.size()), 0, static_cast<Index>(b_.size()));
    if (over_budget_) return std::nullopt;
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

  // True when no line of a[a0, a1) occurs in b[b0, b1): the stretch is all removed and added.
  bool share_no_line(Index a0, Index a1, Index b0, Index b1) {
    ++stamp_;
    for (Index j = b0; j < b1; ++j) seen_[b_[static_cast<std::size_t>(j)]] = stamp_;
    for (Index i = a0; i < a1; ++i) {
      if (seen_[a_[static_cast<std::size_t>(i)]] == stamp_) return false;
    }
    return true;
  }

  bool spend(std::int64_t steps) {
    if (budget_ < 0) return true;
    budget_ -= steps;
    if (budget_ >= 0) return true;
    over_budget_ = true;
    return false;
  }

  // The furthest-reaching point of either search after `d` edits, when it splits the stretch.
  std::optional<std::pair<Index, Index>> furthest_split(Index n, Index m, Index d) {
    Index* const vf = vf_.zero();
    Index* const vb = vb_.zero();
    Index best_forward = -1, fx = 0, best_backward = -1, bx = 0;
    // A diagonal's point clipped to the stretch; none when it lies outside.
    auto clip = [&](Index x, Index k) -> std::optional<std::pair<Index, Index>> {
      x = std::min(x, n);
      Index y = x - k;
      if (y > m) {
        x = m + k;
        y = m;
      }
      if (x < 0 || y < 0) return std::nullopt;
      return std::pair{x, y};
    };
    for (Index k = d; k >= -d; k -= 2) {
      if (auto p = clip(vf[k], k); p && p->first + p->second > best_forward) {
        best_forward = p->first + p->second;
        fx = p->first;
      }
      if (auto p = clip(vb[k], k); p && p->first + p->second > best_backward) {
        best_backward = p->first + p->second;
        bx = p->first;
      }
    }
    std::pair<Index, Index> split = best_forward >= best_backward
                                        ? std::pair{fx, best_forward - fx}
                                        : std::pair{n - bx, m - (best_backward - bx)};
    if ((split.first == 0 && split.second == 0) || (split.first == n && split.second == m)) {
      return std::nullopt;
    }
    return split;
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
      std::int64_t steps = 2 * (d + 1);
      for (Index k = d; k >= -d; k -= 2) {
        Index x = (k == -d || (k != d && vf[k - 1] < vf[k + 1])) ? vf[k + 1] : vf[k - 1] + 1;
        const Index x0 = x;
        const Index y0 = x - k;
        if (x < n && y0 >= 0 && y0 < m) {
          for (Index y = y0; x < n && y < m && a[x] == b[y]; ++y) ++x;
        }
        steps += x - x0;
        vf[k] = x;
        if (odd && std::abs(k - delta) <= d - 1 && x + vb[delta - k] >= n) {
          return std::pair{x0 + a0, y0 + b0};
        }
      }
      for (Index k = d; k >= -d; k -= 2) {
        Index x = (k == -d || (k != d && vb[k - 1] < vb[k + 1])) ? vb[k + 1] : vb[k - 1] + 1;
        Index y = x - k;
        const Index x0 = x;
        if (x < n && y >= 0 && y < m) {
          // Backwards from the ends: x and y count the lines consumed there.
          while (x < n && y < m && a[n - x - 1] == b[m - y - 1]) {
            ++x;
            ++y;
          }
        }
        steps += x - x0;
        vb[k] = x;
        if (!odd && std::abs(k - delta) <= d && x + vf[delta - k] >= n) {
          return std::pair{n - x + a0, m - y + b0};
        }
      }
      if (!spend(steps)) return std::nullopt;
      if (too_expensive_ > 0 && d >= too_expensive_) {
        auto split = furthest_split(n, m, d);
        if (!split) return std::nullopt;
        return std::pair{split->first + a0, split->second + b0};
      }
    }
    return std::nullopt;
  }

  void conquer(Index a0, Index a1, Index b0, Index b1) {
    if (over_budget_) return;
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
    } else if (too_expensive_ > 0 && share_no_line(a0, a1, b0, b1)) {
      // Nothing to search for: every line of the stretch is replaced.
      push(OpTag::kRemove, a0, b0, a1 - a0);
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
  std::vector<std::uint32_t> seen_;  // per line number: the last stamp that saw it
  std::uint32_t stamp_ = 0;
  std::int64_t budget_;
  Index too_expensive_;
  bool over_budget_ = false;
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

constexpr std::uint32_t kEmpty = ~std::uint32_t{0};

struct Numbered {
  Codes a;
  Codes b;
  std::size_t codes = 0;  // distinct line texts
};

std::uint64_t hash_line(std::string_view line) {
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ line.size();
  const char* p = line.data();
  std::size_t left = line.size();
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
  }
  std::uint64_t w = 0;
  std::memcpy(&w, p, left);
  h = (h ^ w) * 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 29);
}

// Numbers both sides' lines alike (open addressing: one probe sequence per line, no node per
// distinct text).
Numbered number_lines(const Lines& a, const Lines& b) {
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t code = kEmpty;
  };
  std::size_t capacity = 16;
  while (capacity < 2 * (a.size() + b.size())) capacity <<= 1;
  std::vector<Slot> slots(capacity);
  std::vector<std::string_view> texts;  // by code
  auto number = [&](const Lines& lines) {
    Codes codes;
    codes.reserve(lines.size());
    for (std::string_view line : lines) {
      const std::uint64_t h = hash_line(line);
      for (std::size_t i = h & (capacity - 1);; i = (i + 1) & (capacity - 1)) {
        Slot& slot = slots[i];
        if (slot.code == kEmpty) {
          slot = Slot{h, static_cast<std::uint32_t>(texts.size())};
          texts.push_back(line);
          codes.push_back(slot.code);
          break;
        }
        if (slot.hash == h && texts[slot.code] == line) {
          codes.push_back(slot.code);
          break;
        }
      }
    }
    return codes;
  };
  Numbered out;
  out.a = number(a);
  out.b = number(b);
  out.codes = texts.size();
  return out;
}

// The exact search may take this many steps, and more for long texts; below it every comparison
// is exact (a few milliseconds of searching).
constexpr std::int64_t kExactSteps = std::int64_t{1} << 20;
constexpr std::int64_t kExactStepsPerLine = 32;

// GNU diff's cost limit: about twice the square root of the diagonals, at least this many.
constexpr Index kLeastTooExpensive = 1024;

Index too_expensive_for(std::size_t lines) {
  Index limit = 1;
  for (std::size_t diagonals = lines + 3; diagonals != 0; diagonals >>= 2) limit <<= 1;
  return std::max(limit, kLeastTooExpensive);
}

// Where the exact search would take too long: lines found on one side only are left out of the
// search (they can never be unchanged), the rest is searched with a cost limit, and the matches
// are carried back to the whole texts. Always an edit that turns one text into the other, not
// necessarily a shortest one.
std::vector<Op> bounded_ops(const Numbered& n, const std::vector<char>& in_a,
                            const std::vector<char>& in_b) {
  std::vector<Index> ka, kb;  // positions kept for the search
  Codes ca, cb;
  for (std::size_t i = 0; i < n.a.size(); ++i) {
    if (in_b[n.a[i]]) {
      ka.push_back(static_cast<Index>(i));
      ca.push_back(n.a[i]);
    }
  }
  for (std::size_t j = 0; j < n.b.size(); ++j) {
    if (in_a[n.b[j]]) {
      kb.push_back(static_cast<Index>(j));
      cb.push_back(n.b[j]);
    }
  }
  const SearchBounds bounds{-1, too_expensive_for(ca.size() + cb.size())};
  const std::vector<Op> kept = *Myers(ca, cb, n.codes, bounds).run();

  std::vector<Op> ops;
  auto push = [&](OpTag tag, Index old_index, Index new_index, Index len) {
    if (len == 0) return;
    if (!ops.empty() && ops.back().tag == tag && tag == OpTag::kEqual &&
        ops.back().old_index + ops.back().len == old_index &&
        ops.back().new_index + ops.back().len == new_index) {
      ops.back().len += len;
      return;
    }
    ops.push_back(Op{tag, old_index, new_index, len});
  };
  Index i = 0, j = 0;  // the next lines of the whole texts not yet placed
  auto advance_to = [&](Index ai, Index bj) {
    push(OpTag::kRemove, i, j, ai - i);
    push(OpTag::kInsert, ai, j, bj - j);
    i = ai;
    j = bj;
  };
  for (const Op& op : kept) {
    if (op.tag != OpTag::kEqual) continue;
    for (Index t = 0; t < op.len; ++t) {
      const Index ai = ka[static_cast<std::size_t>(op.old_index + t)];
      const Index bj = kb[static_cast<std::size_t>(op.new_index + t)];
      advance_to(ai, bj);
      push(OpTag::kEqual, ai, bj, 1);
      i = ai + 1;
      j = bj + 1;
    }
  }
  advance_to(static_cast<Index>(n.a.size()), static_cast<Index>(n.b.size()));
  return ops;
}

// The comparison of two numbered texts, compacted: exact unless that would search too long.
std::vector<Op> compare(const Numbered& n, std::int64_t exact_steps) {
  std::vector<char> in_a(n.codes, 0), in_b(n.codes, 0);
  for (std::uint32_t c : n.a) in_a[c] = 1;
  for (std::uint32_t c : n.b) in_b[c] = 1;
  // Every line found on one side only is an edit, and the exact search costs about the square of
  // half the edits, twice over with the halves searched after it: past the budget it is not
  // tried.
  std::int64_t one_sided = 0;
  for (std::uint32_t c : n.a) one_sided += in_b[c] ? 0 : 1;
  for (std::uint32_t c : n.b) one_sided += in_a[c] ? 0 : 1;
  std::optional<std::vector<Op>> ops;
  if (exact_steps < 0 || one_sided * one_sided / 2 <= exact_steps) {
    ops = Myers(n.a, n.b, n.codes, SearchBounds{exact_steps, 0}).run();
  }
  std::vector<Op> out = ops ? std::move(*ops) : bounded_ops(n, in_a, in_b);
  Compactor(n.a, n.b, out).run();
  return out;
}

std::int64_t exact_steps_for(const Numbered& n) {
  return std::max(kExactSteps,
                  kExactStepsPerLine * static_cast<std::int64_t>(n.a.size() + n.b.size()));
}

// The last comparison made, so that accepting a review just shown does not compare again.
struct Comparison {
  std::string current;
  std::string proposed;
  std::vector<Op> ops;
};

class LastComparison {
 public:
  std::shared_ptr<const Comparison> find(std::string_view current, std::string_view proposed) {
    std::lock_guard lock(mutex_);
    if (last_ && last_->current == current && last_->proposed == proposed) return last_;
    return nullptr;
  }
  void keep(std::shared_ptr<const Comparison> c) {
    std::lock_guard lock(mutex_);
    last_ = std::move(c);
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<const Comparison> last_;
};

LastComparison& last_comparison() {
  static LastComparison* memo = new LastComparison();
  return *memo;
}

// One line of a comparison, its text still in the compared texts.
struct LineView {
  static constexpr std::uint64_t kNoHunk = ~std::uint64_t{0};
  std::uint64_t hunk = kNoHunk;
  ChangeKind kind = ChangeKind::kUnchanged;
  std::string_view text;
};

// Walks the comparison line by line: unchanged lines once, and everything between two unchanged
// stretches as one replaced stretch, its removed lines before its added ones. A changed line 7
// or more unchanged lines after the previous one opens a new hunk.
std::vector<LineView> line_views(const Lines& a, const Lines& b, const std::vector<Op>& ops) {
  std::vector<LineView> out;
  out.reserve(std::max(a.size(), b.size()));
  std::uint64_t hunks_opened = 0;
  bool any_hunk = false;
  std::size_t unchanged_run = 0;
  auto changed = [&](ChangeKind kind, std::string_view text) {
    if (!any_hunk || unchanged_run >= 7) {
      ++hunks_opened;
      any_hunk = true;
    }
    out.push_back(LineView{hunks_opened - 1, kind, text});
    unchanged_run = 0;
  };
  // Ops of one replaced stretch, in the order the comparison found them.
  std::vector<const Op*> stretch;
  auto flush = [&] {
    for (OpTag tag : {OpTag::kRemove, OpTag::kInsert}) {
      for (const Op* op : stretch) {
        if (op->tag != tag) continue;
        for (Index i = 0; i < op->len; ++i) {
          changed(tag == OpTag::kRemove ? ChangeKind::kRemoved : ChangeKind::kAdded,
                  tag == OpTag::kRemove ? a[static_cast<std::size_t>(op->old_index + i)]
                                        : b[static_cast<std::size_t>(op->new_index + i)]);
        }
      }
    }
    stretch.clear();
  };
  for (const Op& op : ops) {
    if (op.tag != OpTag::kEqual) {
      stretch.push_back(&op);
      continue;
    }
    flush();
    for (Index i = 0; i < op.len; ++i) {
      out.push_back(LineView{LineView::kNoHunk, ChangeKind::kUnchanged,
                             a[static_cast<std::size_t>(op.old_index + i)]});
      ++unchanged_run;
    }
  }
  flush();
  return out;
}

// The comparison of two texts as views into `kept`'s copies of them; the last one is kept.
std::pair<std::shared_ptr<const Comparison>, std::vector<LineView>> compare_texts(
    std::string_view current, std::string_view proposed) {
  if (auto kept = last_comparison().find(current, proposed)) {
    auto views = line_views(split_lines(kept->current), split_lines(kept->proposed), kept->ops);
    return {std::move(kept), std::move(views)};
  }
  auto made = std::make_shared<Comparison>();
  made->current = std::string(current);
  made->proposed = std::string(proposed);
  const Lines a = split_lines(made->current);
  const Lines b = split_lines(made->proposed);
  const Numbered n = number_lines(a, b);
  made->ops = compare(n, exact_steps_for(n));
  auto views = line_views(a, b, made->ops);
  last_comparison().keep(made);
  return {std::move(made), std::move(views)};
}

std::vector<DiffLine> diff_lines_of(const std::vector<LineView>& views) {
  std::vector<DiffLine> out;
  out.reserve(views.size());
  for (const LineView& v : views) {
    out.push_back(DiffLine{v.hunk == LineView::kNoHunk ? std::nullopt : std::optional(v.hunk),
                           v.kind, std::string(v.text)});
  }
  return out;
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
  return diff_lines_of(compare_texts(current, proposed).second);
}

namespace detail {

std::vector<DiffLine> diff_lines_searching(std::string_view current, std::string_view proposed,
                                           std::int64_t exact_steps) {
  const Lines a = split_lines(current);
  const Lines b = split_lines(proposed);
  const Numbered n = number_lines(a, b);
  return diff_lines_of(line_views(a, b, compare(n, exact_steps)));
}

void forget_last_comparison() { last_comparison().keep(nullptr); }

}  // namespace detail

namespace {

// A last line without its line break is compared as if it had one, so that a line added after it
// shows as added, not as that line taken out and written again.
struct Closed {
  std::string current, proposed;
  bool current_open, proposed_open;
};

bool is_open(std::string_view text) {
  return !text.empty() && text.back() != '\n' && text.back() != '\r';
}

std::string_view last_line(std::string_view text) {
  const auto lines = split_lines(text);
  return lines.empty() ? std::string_view() : lines.back();
}

Closed closed(std::string_view current, std::string_view proposed) {
  Closed c{std::string(current), std::string(proposed), is_open(current), is_open(proposed)};
  if (c.current_open) c.current += '\n';
  if (c.proposed_open) c.proposed += '\n';
  // Only the break after one same last line differs: that is the change, compared as written.
  if (c.current_open != c.proposed_open && last_line(c.current) == last_line(c.proposed)) {
    return Closed{std::string(current), std::string(proposed), false, false};
  }
  return c;
}

}  // namespace

std::vector<ReviewHunk> build_review_hunks(std::string_view current_text,
                                           std::string_view proposed_text) {
  const Closed texts = closed(current_text, proposed_text);
  const auto comparison = compare_texts(texts.current, texts.proposed);
  const auto& lines = comparison.second;
  // The number of each line of the walk in its own text.
  std::vector<std::uint64_t> numbers(lines.size());
  std::uint64_t in_current = 0;
  std::uint64_t in_proposed = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != ChangeKind::kAdded) ++in_current;
    if (lines[i].kind != ChangeKind::kRemoved) ++in_proposed;
    numbers[i] = lines[i].kind == ChangeKind::kAdded ? in_proposed : in_current;
  }
  const auto change_at = [&](std::size_t j, ChangeKind kind) {
    return ReviewChange{kind, std::string(lines[j].text), numbers[j]};
  };
  std::vector<ReviewHunk> hunks;
  std::vector<std::size_t> last_position;  // last line of each hunk built
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LineView& line = lines[i];
    if (line.hunk == LineView::kNoHunk) continue;
    if (hunks.empty() || hunks.back().id != line.hunk) {
      ReviewHunk hunk{line.hunk, {}};
      for (std::size_t j = i >= 3 ? i - 3 : 0; j < i; ++j) {
        if (lines[j].hunk == LineView::kNoHunk)
          hunk.changes.push_back(change_at(j, ChangeKind::kUnchanged));
      }
      hunks.push_back(std::move(hunk));
      last_position.push_back(i);
    }
    hunks.back().changes.push_back(change_at(i, line.kind));
    last_position.back() = i;
  }
  for (std::size_t h = 0; h < hunks.size(); ++h) {
    for (std::size_t j = last_position[h] + 1; j <= last_position[h] + 3 && j < lines.size(); ++j) {
      if (lines[j].hunk != LineView::kNoHunk) break;
      hunks[h].changes.push_back(change_at(j, ChangeKind::kUnchanged));
    }
  }
  return hunks;
}

std::string merge_accepted_hunks(std::string_view current_text, std::string_view proposed_text,
                                 const std::set<std::uint64_t>& accepted) {
  const Closed texts = closed(current_text, proposed_text);
  const auto [kept, lines] = compare_texts(texts.current, texts.proposed);
  std::string out;
  out.reserve(std::max(texts.current.size(), texts.proposed.size()));
  // Hunk ids rise through the walk: the set is asked once per hunk.
  std::uint64_t asked = LineView::kNoHunk;
  bool taken = false;
  // Whether the line written last ends its text without a line break there.
  bool last_open = false;
  std::size_t in_current = 0;
  std::size_t in_proposed = 0;
  const std::size_t current_lines = split_lines(texts.current).size();
  const std::size_t proposed_lines = split_lines(texts.proposed).size();
  for (const LineView& line : lines) {
    if (line.hunk != LineView::kNoHunk && line.hunk != asked) {
      asked = line.hunk;
      taken = accepted.count(line.hunk) > 0;
    }
    if (line.kind != ChangeKind::kAdded) ++in_current;
    if (line.kind != ChangeKind::kRemoved) ++in_proposed;
    const bool from_proposed = line.kind == ChangeKind::kAdded && taken;
    if (line.kind == ChangeKind::kUnchanged || from_proposed ||
        (line.kind == ChangeKind::kRemoved && !taken)) {
      out += line.text;
      // An unchanged line keeps the user's form of the end.
      last_open = from_proposed ? texts.proposed_open && in_proposed == proposed_lines
                                : texts.current_open && in_current == current_lines;
    }
  }
  if (last_open && !out.empty()) out.pop_back();
  return out;
}

}  // namespace vorn::review
