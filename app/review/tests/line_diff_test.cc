#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/review/line_diff.h"
#include "app/review/tests/line_diff_reference.h"

namespace vorn::review {
namespace {

// Compact picture of a comparison: " x" unchanged, "-x" removed, "+x" added, with the hunk id
// after the sign for changed lines ("-0b\n").
std::vector<std::string> picture(const std::vector<DiffLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    switch (l.kind) {
      case ChangeKind::kUnchanged:
        out.push_back(" " + l.text);
        break;
      case ChangeKind::kRemoved:
        out.push_back("-" + std::to_string(*l.hunk) + l.text);
        break;
      case ChangeKind::kAdded:
        out.push_back("+" + std::to_string(*l.hunk) + l.text);
        break;
    }
  }
  return out;
}

std::string numbered(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "l" + std::to_string(i) + "\n";
  return s;
}

TEST(SplitLines, KeepsEveryKindOfTerminator) {
  EXPECT_EQ(split_lines("a\nb\r\nc\rd"),
            (std::vector<std::string_view>{"a\n", "b\r\n", "c\r", "d"}));
  EXPECT_TRUE(split_lines("").empty());
  EXPECT_EQ(split_lines("\n\n"), (std::vector<std::string_view>{"\n", "\n"}));
  EXPECT_EQ(split_lines("\r\r\n"), (std::vector<std::string_view>{"\r", "\r\n"}));
}

struct DiffCase {
  const char* name;
  std::string current;
  std::string proposed;
  std::vector<std::string> expected;
};

class DiffLinesTest : public ::testing::TestWithParam<DiffCase> {};

TEST_P(DiffLinesTest, Aligns) {
  const auto& c = GetParam();
  EXPECT_EQ(picture(diff_lines(c.current, c.proposed)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DiffLinesTest,
    ::testing::Values(
        DiffCase{"equal", "a\nb\n", "a\nb\n", {" a\n", " b\n"}}, DiffCase{"both_empty", "", "", {}},
        DiffCase{"one_line_replaced", "a\nb\n", "a\nB\n", {" a\n", "-0b\n", "+0B\n"}},
        DiffCase{"from_empty", "", "x\ny", {"+0x\n", "+0y"}},
        DiffCase{"to_empty", "x\n", "", {"-0x\n"}},
        DiffCase{"terminator_counts", "x", "x\n", {"-0x", "+0x\n"}},
        DiffCase{"crlf_differs_from_lf", "a\r\nb\r\n", "a\nb\r\n", {"-0a\r\n", "+0a\n", " b\r\n"}},
        DiffCase{"lone_cr_is_a_line", "a\rb", "a\rc", {" a\r", "-0b", "+0c"}},
        DiffCase{"removed_before_added", "a\nb\n", "c\nd\n", {"-0a\n", "-0b\n", "+0c\n", "+0d\n"}},
        DiffCase{"stretch_between_equal_lines",
                 "a\nb\nc\n",
                 "a\nx\ny\nc\n",
                 {" a\n", "-0b\n", "+0x\n", "+0y\n", " c\n"}},
        // The middle snake of "a b" against "b a" keeps "a": "b" is added before it and the old
        // "b" removed after it.
        DiffCase{"swap", "a\nb\n", "b\na\n", {"+0b\n", " a\n", "-0b\n"}},
        DiffCase{"swap_of_three",
                 "a\nb\nc\n",
                 "c\nb\na\n",
                 {"+0c\n", "+0b\n", " a\n", "-0b\n", "-0c\n"}},
        DiffCase{"repeated_line_inserted", "a\na\n", "a\na\na\n", {" a\n", " a\n", "+0a\n"}},
        DiffCase{"inner_insert_between_repeats",
                 "x\ny\nx\n",
                 "x\ny\nz\nx\n",
                 {" x\n", " y\n", "+0z\n", " x\n"}},
        // Changes slide to their lowest position past equal lines and join neighbours.
        DiffCase{"added_line_slides_down",
                 "b\na\nc\na\na\nb\n",
                 "b\nb\nb\n",
                 {" b\n", "-0a\n", "-0c\n", "-0a\n", "-0a\n", " b\n", "+0b\n"}},
        DiffCase{"removed_lines_slide_down",
                 "c\nc\nc\na\na\n",
                 "a\nc\nb\na\na\nb\n",
                 {"+0a\n", " c\n", "-0c\n", "-0c\n", "+0b\n", " a\n", " a\n", "+0b\n"}},
        DiffCase{"six_unchanged_keep_one_hunk",
                 "A\n" + numbered(1, 6) + "B\n",
                 "a\n" + numbered(1, 6) + "b\n",
                 {"-0A\n", "+0a\n", " l1\n", " l2\n", " l3\n", " l4\n", " l5\n", " l6\n", "-0B\n",
                  "+0b\n"}},
        DiffCase{"seven_unchanged_split_hunks",
                 "A\n" + numbered(1, 7) + "B\n",
                 "a\n" + numbered(1, 7) + "b\n",
                 {"-0A\n", "+0a\n", " l1\n", " l2\n", " l3\n", " l4\n", " l5\n", " l6\n", " l7\n",
                  "-1B\n", "+1b\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Longest common subsequence length, the number of unchanged lines of a shortest edit.
std::size_t lcs(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
    }
  }
  return t[0][0];
}

TEST(DiffLines, IsAShortestEditThatRebuildsBothTexts) {
  // Small alphabets give many repeated lines, where alignment mistakes show.
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int round = 0; round < 3000; ++round) {
    auto text = [&] {
      std::string s;
      const unsigned n = next() % 12;
      for (unsigned i = 0; i < n; ++i) {
        s += static_cast<char>('a' + next() % 3);
        s += (next() % 5 == 0) ? "\r\n" : "\n";
      }
      return s;
    };
    const std::string current = text();
    const std::string proposed = text();
    const auto lines = diff_lines(current, proposed);
    std::string rebuilt_current, rebuilt_proposed;
    std::size_t unchanged = 0;
    std::uint64_t last_hunk = 0;
    for (const auto& l : lines) {
      if (l.kind != ChangeKind::kAdded) rebuilt_current += l.text;
      if (l.kind != ChangeKind::kRemoved) rebuilt_proposed += l.text;
      if (l.kind == ChangeKind::kUnchanged) {
        ++unchanged;
        EXPECT_FALSE(l.hunk.has_value());
      } else {
        ASSERT_TRUE(l.hunk.has_value());
        EXPECT_GE(*l.hunk, last_hunk);
        EXPECT_LE(*l.hunk, last_hunk + 1);
        last_hunk = *l.hunk;
      }
    }
    ASSERT_EQ(rebuilt_current, current) << current << "|" << proposed;
    ASSERT_EQ(rebuilt_proposed, proposed) << current << "|" << proposed;
    ASSERT_EQ(unchanged, lcs(split_lines(current), split_lines(proposed)))
        << current << "|" << proposed;
  }
}

std::vector<std::string> hunk_picture(const ReviewHunk& h) {
  std::vector<std::string> out;
  for (const auto& c : h.changes) {
    const char sign = c.kind == ChangeKind::kUnchanged ? ' '
                      : c.kind == ChangeKind::kAdded   ? '+'
                                                       : '-';
    out.push_back(sign + c.text);
  }
  return out;
}

// Each shown line carries its number: in the current text, an added one in the proposed text;
// the unchanged lines a hunk leaves out still count.
TEST(BuildReviewHunks, LinesCarryTheirNumbers) {
  std::string current;
  for (int i = 1; i <= 20; ++i) current += "l" + std::to_string(i) + "\n";
  std::string proposed = current;
  proposed.replace(proposed.find("l2\n"), 3, "L2\nnew\n");
  proposed.replace(proposed.find("l6\n"), 3, "");
  proposed.replace(proposed.find("l15\n"), 4, "L15\n");
  const auto hunks = build_review_hunks(current, proposed);
  ASSERT_EQ(hunks.size(), 2u);
  const auto numbers = [](const ReviewHunk& h) {
    std::vector<std::string> out;
    for (const auto& c : h.changes)
      out.push_back(std::to_string(c.line) + c.text.substr(0, c.text.size() - 1));
    return out;
  };
  EXPECT_EQ(numbers(hunks[0]),
            (std::vector<std::string>{"1l1", "2l2", "2L2", "3new", "6l6", "7l7", "8l8", "9l9"}));
  EXPECT_EQ(numbers(hunks[1]), (std::vector<std::string>{"12l12", "13l13", "14l14", "15l15",
                                                         "15L15", "16l16", "17l17", "18l18"}));
}

TEST(BuildReviewHunks, SingleReplacedLine) {
  auto hunks = build_review_hunks("a\nb\n", "a\nB\n");
  ASSERT_EQ(hunks.size(), 1u);
  EXPECT_EQ(hunks[0].id, 0u);
  EXPECT_EQ(hunk_picture(hunks[0]), (std::vector<std::string>{" a\n", "-b\n", "+B\n"}));
}

// A last line without its line break, and a line added after it by the other writer: only the
// added line is offered (it used to show the user's own last line as removed and written again),
// and either decision keeps each text's own end.
TEST(BuildReviewHunks, ALastLineWithoutItsBreakIsNotOfferedAgain) {
  struct Case {
    const char* current;
    const char* proposed;
    std::vector<std::string> picture;
    const char* accepted;
    const char* rejected;
  };
  for (const Case& c : std::vector<Case>{
           {"a\nmine",
            "a\nmine\ntheirs",
            {" a\n", " mine\n", "+theirs\n"},
            "a\nmine\ntheirs",
            "a\nmine"},
           {"a\nmine",
            "a\nmine\ntheirs\n",
            {" a\n", " mine\n", "+theirs\n"},
            "a\nmine\ntheirs\n",
            "a\nmine"},
           {"a\nb", "a\nB", {" a\n", "-b\n", "+B\n"}, "a\nB", "a\nb"},
           {"a\nb\n", "a\nB", {" a\n", "-b\n", "+B\n"}, "a\nB", "a\nb\n"},
       }) {
    const auto hunks = build_review_hunks(c.current, c.proposed);
    ASSERT_EQ(hunks.size(), 1u) << c.proposed;
    EXPECT_EQ(hunk_picture(hunks[0]), c.picture) << c.proposed;
    EXPECT_EQ(merge_accepted_hunks(c.current, c.proposed, {hunks[0].id}), c.accepted) << c.proposed;
    EXPECT_EQ(merge_accepted_hunks(c.current, c.proposed, {}), c.rejected) << c.proposed;
  }
}

TEST(BuildReviewHunks, EqualTextsHaveNoHunks) {
  EXPECT_TRUE(build_review_hunks("a\nb", "a\nb").empty());
}

TEST(BuildReviewHunks, ContextIsThreeLinesAndNeverShared) {
  // Changes at l5 and l13: 7 unchanged lines (l6..l12) between them, so two hunks.
  std::string current = numbered(1, 16);
  std::string proposed = current;
  proposed.replace(proposed.find("l5\n"), 3, "L5\n");
  proposed.replace(proposed.find("l13\n"), 4, "L13\n");
  auto hunks = build_review_hunks(current, proposed);
  ASSERT_EQ(hunks.size(), 2u);
  EXPECT_EQ(hunks[0].id, 0u);
  EXPECT_EQ(hunk_picture(hunks[0]), (std::vector<std::string>{" l2\n", " l3\n", " l4\n", "-l5\n",
                                                              "+L5\n", " l6\n", " l7\n", " l8\n"}));
  EXPECT_EQ(hunks[1].id, 1u);
  EXPECT_EQ(hunk_picture(hunks[1]),
            (std::vector<std::string>{" l10\n", " l11\n", " l12\n", "-l13\n", "+L13\n", " l14\n",
                                      " l15\n", " l16\n"}));
}

TEST(BuildReviewHunks, LinesBetweenChangesOfOneHunkAreLeftOut) {
  // Four unchanged lines between two changes: one hunk, the four lines not shown.
  std::string current = "x\nA\n" + numbered(1, 4) + "B\ny\n";
  std::string proposed = "x\na\n" + numbered(1, 4) + "b\ny\n";
  auto hunks = build_review_hunks(current, proposed);
  ASSERT_EQ(hunks.size(), 1u);
  EXPECT_EQ(hunk_picture(hunks[0]),
            (std::vector<std::string>{" x\n", "-A\n", "+a\n", "-B\n", "+b\n", " y\n"}));
}

TEST(BuildReviewHunks, ContextStopsAtTextEdges) {
  auto hunks = build_review_hunks("a\n", "b\n");
  ASSERT_EQ(hunks.size(), 1u);
  EXPECT_EQ(hunk_picture(hunks[0]), (std::vector<std::string>{"-a\n", "+b\n"}));
}

struct MergeCase {
  const char* name;
  std::set<std::uint64_t> accepted;
  std::string expected;
};

class MergeTest : public ::testing::TestWithParam<MergeCase> {};

const std::string kMergeCurrent = "A\n" + numbered(1, 7) + "B\r\nend";
const std::string kMergeProposed = "a\n" + numbered(1, 7) + "b\nend\n";

TEST_P(MergeTest, TakesOnlyAcceptedHunks) {
  EXPECT_EQ(merge_accepted_hunks(kMergeCurrent, kMergeProposed, GetParam().accepted),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MergeTest,
    ::testing::Values(MergeCase{"none", {}, kMergeCurrent},
                      MergeCase{"all", {0, 1}, kMergeProposed},
                      MergeCase{"first", {0}, "a\n" + numbered(1, 7) + "B\r\nend"},
                      MergeCase{"second", {1}, "A\n" + numbered(1, 7) + "b\nend\n"},
                      MergeCase{"unknown_ids_ignored", {7, 9}, kMergeCurrent}),
    [](const auto& info) { return std::string(info.param.name); });

struct RandomDiffCase {
  const char* name;
  std::vector<std::string> alphabet;  // line texts to draw from; few means many ties
  int max_lines;
  bool edit_copy;  // the proposal is an edited copy rather than drawn independently
};

class DiffLinesRandom : public ::testing::TestWithParam<RandomDiffCase> {};

// Numbering the lines must not change a single alignment, hunk boundary included.
TEST_P(DiffLinesRandom, MatchesTextComparison) {
  const auto& c = GetParam();
  std::mt19937 rng(99);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  auto draw = [&] { return c.alphabet[pick(c.alphabet.size())]; };
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> a(pick(static_cast<std::size_t>(c.max_lines) + 1));
    for (auto& line : a) line = draw();
    std::vector<std::string> b;
    if (c.edit_copy) {
      for (const auto& line : a) {
        switch (pick(8)) {
          case 0:
            break;  // removed
          case 1:
            b.push_back(draw());  // replaced
            break;
          case 2:
            b.push_back(draw());  // inserted
            b.push_back(line);
            break;
          default:
            b.push_back(line);
        }
      }
    } else {
      b.resize(pick(static_cast<std::size_t>(c.max_lines) + 1));
      for (auto& line : b) line = draw();
    }
    std::string current, proposed;
    for (const auto& line : a) current += line;
    for (const auto& line : b) proposed += line;
    ASSERT_EQ(split_lines(proposed), reference::split_lines(proposed)) << proposed;
    ASSERT_EQ(diff_lines(current, proposed), reference::diff_lines(current, proposed))
        << "current:\n"
        << current << "\nproposed:\n"
        << proposed;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DiffLinesRandom,
    ::testing::Values(RandomDiffCase{"TwoLinesIndependent", {"a\n", "b\n"}, 12, false},
                      RandomDiffCase{"FewLinesIndependent", {"a\n", "b\n", "c\n", "\n"}, 30, false},
                      RandomDiffCase{
                          "TerminatorsDiffer", {"x\n", "x\r\n", "x\r", "x", "\n"}, 20, false},
                      RandomDiffCase{"FewLinesEdited", {"a\n", "b\n", "c\n", "\n"}, 60, true},
                      RandomDiffCase{"ManyLinesEdited",
                                     {"one\n", "two\n", "three\n", "four\n", "five\n", "six\n",
                                      "seven\n", "eight\n", "nine\n", "ten\n", "\n", "}\n"},
                                     120,
                                     true}),
    [](const auto& info) { return std::string(info.param.name); });

// Random notes and random edits: taking every hunk gives the proposal, taking none the current
// text, whatever the line endings.
TEST(MergeProperty, AllGivesProposalNoneGivesCurrent) {
  std::mt19937 rng(20261217);
  const std::vector<std::string> endings = {"\n", "\r\n", "\r", ""};
  auto random_line = [&] {
    std::string line(1 + rng() % 6, 'a');
    for (char& ch : line) ch = static_cast<char>('a' + rng() % 4);
    return line;
  };
  for (int round = 0; round < 1500; ++round) {
    std::vector<std::string> lines(rng() % 40);
    for (auto& line : lines) line = random_line() + endings[rng() % 3];
    std::vector<std::string> edited = lines;
    for (int edits = static_cast<int>(rng() % 8); edits > 0; --edits) {
      const std::size_t at = edited.empty() ? 0 : rng() % (edited.size() + 1);
      switch (rng() % 3) {
        case 0:
          edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(at), random_line() + "\n");
          break;
        case 1:
          if (at < edited.size()) edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        default:
          if (at < edited.size()) edited[at] = random_line() + endings[rng() % 3];
      }
    }
    std::string current, proposed;
    for (const auto& line : lines) current += line;
    for (const auto& line : edited) proposed += line;
    // Either text may end without a line break.
    if (!current.empty() && rng() % 2) current += random_line();
    if (rng() % 2) proposed += random_line();

    std::set<std::uint64_t> all;
    for (const auto& hunk : build_review_hunks(current, proposed)) all.insert(hunk.id);
    ASSERT_EQ(merge_accepted_hunks(current, proposed, all), proposed) << "current:\n"
                                                                      << current << "\nproposed:\n"
                                                                      << proposed;
    ASSERT_EQ(merge_accepted_hunks(current, proposed, {}), current) << "current:\n"
                                                                    << current << "\nproposed:\n"
                                                                    << proposed;
  }
}

}  // namespace
}  // namespace vorn::review

namespace vorn::review {
namespace {

// Checks that a comparison walks both texts in order and numbers its hunks as the review does.
void expect_rebuilds(const std::vector<DiffLine>& lines, const std::string& current,
                     const std::string& proposed) {
  std::string rebuilt_current, rebuilt_proposed;
  std::optional<std::uint64_t> last_hunk;
  std::size_t unchanged_run = 0;
  for (const auto& l : lines) {
    if (l.kind != ChangeKind::kAdded) rebuilt_current += l.text;
    if (l.kind != ChangeKind::kRemoved) rebuilt_proposed += l.text;
    if (l.kind == ChangeKind::kUnchanged) {
      ASSERT_FALSE(l.hunk.has_value());
      ++unchanged_run;
      continue;
    }
    ASSERT_TRUE(l.hunk.has_value());
    const std::uint64_t expected =
        !last_hunk ? 0 : (unchanged_run >= 7 ? *last_hunk + 1 : *last_hunk);
    ASSERT_EQ(*l.hunk, expected);
    last_hunk = l.hunk;
    unchanged_run = 0;
  }
  ASSERT_EQ(rebuilt_current, current);
  ASSERT_EQ(rebuilt_proposed, proposed);
}

struct LongCase {
  const char* name;
  int lines;
  int alphabet;     // distinct line texts drawn from; few means many repeats
  int change_in;    // one line in this many is edited
  bool crlf_after;  // the proposal's line ends then become CRLF
};

class LongTexts : public ::testing::TestWithParam<LongCase> {};

// Long texts with many changes take the bounded search: its lines still rebuild both texts, and
// taking every hunk (or none) gives the proposal (or the current text) back.
TEST_P(LongTexts, BoundedSearchRebuildsBothTexts) {
  const auto& c = GetParam();
  std::mt19937 rng(4401);
  auto line = [&] { return "row " + std::to_string(rng() % c.alphabet) + "\n"; };
  std::string current, proposed;
  for (int i = 0; i < c.lines; ++i) {
    const std::string l = line();
    current += l;
    switch (rng() % c.change_in) {
      case 0:
        proposed += line();  // replaced
        break;
      case 1:
        break;  // removed
      case 2:
        proposed += line() + l;  // inserted before
        break;
      default:
        proposed += l;
    }
  }
  if (c.crlf_after) {
    std::string crlf;
    for (char ch : proposed) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    proposed = crlf;
  }
  expect_rebuilds(detail::diff_lines_searching(current, proposed, 0), current, proposed);
  expect_rebuilds(diff_lines(current, proposed), current, proposed);
  std::set<std::uint64_t> all;
  for (const auto& hunk : build_review_hunks(current, proposed)) all.insert(hunk.id);
  EXPECT_EQ(merge_accepted_hunks(current, proposed, all), proposed);
  EXPECT_EQ(merge_accepted_hunks(current, proposed, {}), current);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LongTexts,
    ::testing::Values(LongCase{"FewTextsHalfChanged", 4000, 12, 2, false},
                      LongCase{"ManyTextsTenthChanged", 20000, 5000, 30, false},
                      LongCase{"MostlyUniqueAllChanged", 6000, 100000, 1, false},
                      LongCase{"LineEndsChangedToo", 3000, 40, 6, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The bounded search gives the same answer as the exact one where neither has to choose: a few
// lines changed between lines that occur once.
TEST(LongTexts, BoundedSearchFindsPlainEditsExactly) {
  std::string current = numbered(1, 400);
  std::string proposed = current;
  proposed.replace(proposed.find("l10\n"), 4, "L10\nnew\n");
  proposed.erase(proposed.find("l200\n"), 5);
  EXPECT_EQ(detail::diff_lines_searching(current, proposed, 0),
            detail::diff_lines_searching(current, proposed, -1));
}

// A note whose every line end was changed from outside: one hunk, every old line removed before
// every new one added, and accepting it gives the new text.
TEST(LongTexts, LineEndsChangedEverywhereIsOneHunk) {
  std::string lf, crlf;
  for (int i = 0; i < 20000; ++i) {
    lf += "line " + std::to_string(i) + "\n";
    crlf += "line " + std::to_string(i) + "\r\n";
  }
  const auto hunks = build_review_hunks(lf, crlf);
  ASSERT_EQ(hunks.size(), 1u);
  ASSERT_EQ(hunks[0].changes.size(), 40000u);
  EXPECT_EQ(hunks[0].changes.front(), (ReviewChange{ChangeKind::kRemoved, "line 0\n", 1}));
  EXPECT_EQ(hunks[0].changes[20000], (ReviewChange{ChangeKind::kAdded, "line 0\r\n", 1}));
  EXPECT_EQ(merge_accepted_hunks(lf, crlf, {0}), crlf);
  EXPECT_EQ(merge_accepted_hunks(lf, crlf, {}), lf);
}

// Accepting compares the same texts as the review did; the kept comparison must never answer
// for other texts.
TEST(LongTexts, KeptComparisonServesOnlyItsOwnTexts) {
  const std::string current = "a\nb\nc\n";
  EXPECT_EQ(build_review_hunks(current, "a\nB\nc\n").size(), 1u);
  EXPECT_EQ(merge_accepted_hunks(current, "a\nB\nc\n", {0}), "a\nB\nc\n");
  EXPECT_EQ(merge_accepted_hunks(current, "a\nb\nC\n", {0}), "a\nb\nC\n");
  EXPECT_EQ(merge_accepted_hunks("x\n" + current, "a\nB\nc\n", {0}), "a\nB\nc\n");
  EXPECT_TRUE(build_review_hunks(current, current).empty());
}

}  // namespace
}  // namespace vorn::review
