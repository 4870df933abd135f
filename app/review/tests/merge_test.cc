/*
 * Checks how two edits of one base are combined, for texts line by line and for rows by id and
 * field. Both tables hold the same policy: a change made by one side alone is taken over, and
 * where the sides clash the user's version stays. The merged text is also compared with the user's
 * own through build_review_hunks, so that merging and reviewing have to agree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/review/review.h"

namespace vorn::review {
namespace {

struct TextCase {
  const char* name;
  std::string base, ours, theirs, merged;
};

TEST(MergeTextThreeWay, CarriesTheOtherWritersChangesOntoTheUsers) {
  // When both sides rewrite line b, the result is MINE followed by THEIRS, so neither text is
  // lost. If the other writer deletes the line instead, MINE stays and nothing follows it. In the
  // last case the user's final line has no line feed, and one has to appear before "theirs" or the
  // two would run together.
  const std::vector<TextCase> cases = {
      {"only the other writer changed", "a\nb\nc\n", "a\nb\nc\n", "a\nB\nc\n", "a\nB\nc\n"},
      {"only the user changed", "a\nb\nc\n", "a\nMINE\nc\n", "a\nb\nc\n", "a\nMINE\nc\n"},
      {"apart", "a\nb\nc\nd\ne\n", "A\nb\nc\nd\ne\n", "a\nb\nc\nd\nE\n", "A\nb\nc\nd\nE\n"},
      {"next to each other", "a\nb\nc\n", "A\nb\nc\n", "a\nB\nc\n", "A\nB\nc\n"},
      {"the same change", "a\nb\n", "a\nX\n", "a\nX\n", "a\nX\n"},
      {"both changed one line: the user's stays, the other's follows", "a\nb\nc\n", "a\nMINE\nc\n",
       "a\nTHEIRS\nc\n", "a\nMINE\nTHEIRS\nc\n"},
      {"the other writer removed a line the user changed", "a\nb\nc\n", "a\nMINE\nc\n", "a\nc\n",
       "a\nMINE\nc\n"},
      {"the other writer removed a line the user left", "a\nb\nc\nd\n", "a\nb\nc\nD\n", "b\nc\nd\n",
       "b\nc\nD\n"},
      {"both added at the end", "a\n", "a\nmine\n", "a\ntheirs\n", "a\nmine\ntheirs\n"},
      {"from nothing", "", "mine\n", "theirs\n", "mine\ntheirs\n"},
      {"a last line without its line feed", "a\nlast", "a\nlast, mine", "a\nlast\ntheirs",
       "a\nlast, mine\ntheirs"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(merge_text_three_way(c.base, c.ours, c.theirs), c.merged) << c.name;
  }
}

TEST(MergeTextThreeWay, TheReviewOfTheResultNeverRemovesTheUsersText) {
  // The fault this guards: the user's own edit was offered back as a removal.
  const std::string base = "# Plan\n\nfirst\nsecond\nthird\n";
  const std::string ours = "# Plan\n\nfirst\nMY OWN EDIT\nthird\n";
  const std::string theirs = "# Plan\n\nfirst\nsecond\nthird\nTHEIR LINE\n";
  const std::string merged = merge_text_three_way(base, ours, theirs);
  // The other writer only added a line here, so a removal between ours and merged could only be
  // the user's own text.
  for (const auto& hunk : build_review_hunks(ours, merged)) {
    for (const auto& change : hunk.changes) {
      EXPECT_NE(change.kind, ChangeKind::kRemoved) << change.text;
    }
  }
  // The loop also passes when there are no hunks at all, so this proves that their line did
  // arrive.
  EXPECT_EQ(merged, "# Plan\n\nfirst\nMY OWN EDIT\nthird\nTHEIR LINE\n");
}

Json row(const char* id, Json fields) {
  fields["id"] = id;
  return fields;
}

TEST(MergeRowsThreeWay, TakesOnlyWhatTheOtherWriterChanged) {
  struct Case {
    const char* name;
    std::vector<Json> base, ours, theirs, merged;
  };
  // Vectors compare in order, so row positions count too: "mine" keeps its place and "theirs"
  // comes after it. A row the user removed stays away even though the other writer set its field a
  // from 1 to 7.
  const std::vector<Case> cases = {
      {"a field each",
       {row("r1", {{"a", 1}, {"b", 1}})},
       {row("r1", {{"a", 2}, {"b", 1}})},
       {row("r1", {{"a", 1}, {"b", 3}})},
       {row("r1", {{"a", 2}, {"b", 3}})}},
      {"a row the user added stays, theirs is appended",
       {row("r1", {{"a", 1}})},
       {row("r1", {{"a", 1}}), row("mine", {{"a", 9}})},
       {row("r1", {{"a", 1}}), row("theirs", {{"a", 8}})},
       {row("r1", {{"a", 1}}), row("mine", {{"a", 9}}), row("theirs", {{"a", 8}})}},
      {"their removal of an untouched row",
       {row("r1", {{"a", 1}}), row("r2", {{"a", 2}})},
       {row("r1", {{"a", 1}}), row("r2", {{"a", 2}})},
       {row("r2", {{"a", 2}})},
       {row("r2", {{"a", 2}})}},
      {"their removal of a row the user changed keeps it",
       {row("r1", {{"a", 1}})},
       {row("r1", {{"a", 5}})},
       {},
       {row("r1", {{"a", 5}})}},
      {"the user's removal stays",
       {row("r1", {{"a", 1}}), row("r2", {{"a", 2}})},
       {row("r2", {{"a", 2}})},
       {row("r1", {{"a", 7}}), row("r2", {{"a", 2}})},
       {row("r2", {{"a", 2}})}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(merge_rows_three_way(c.base, c.ours, c.theirs), c.merged) << c.name;
  }
}

}  // namespace
}  // namespace vorn::review
