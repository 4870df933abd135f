/*
 * Checks that library_items_reply, which builds the reply directly from the records, gives the
 * same JSON as writing the records to text and parsing that. text_route supplies the expected
 * value, the parameterized cases cover single kinds of values, and the listing tests feed in real
 * files. Where the reply cannot be built, the call returns an empty optional and must leave the
 * records unchanged, because the text route still needs them. The expected text or a copy of the
 * records is taken before the call, so the comparison holds even if the call alters them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/documents/documents.h"
#include "app/documents/tests/temp_library.h"
#include "core/record.h"

namespace vorn {
namespace {

using testing::TempDir;
using testing::write;

// What the reply was before: the records written as text and read back.
std::string text_route(const std::vector<LibraryItem>& items) {
  auto parsed = parse_ordered_json(record_to_compact(items));
  // A parse failure is recorded but does not stop the helper, so the return below yields an empty
  // string instead of reading a failed result.
  EXPECT_TRUE(parsed.ok()) << parsed.message();
  return parsed.ok() ? parsed->dump() : std::string();
}

LibraryItem note_item(std::string markdown) {
  LibraryItem item;
  item.id = "Notes/Day.md";
  item.name = "Day";
  item.kind = ItemKind::kNote;
  item.document.markdown = std::move(markdown);
  item.updated_at = "1700000000";
  return item;
}

// Metadata has three states that must stay apart: absent (nullopt), present but null
// (Json(nullptr)), and a value.
LibraryItem list_item(std::vector<Json> rows, std::optional<Json> metadata = std::nullopt) {
  LibraryItem item;
  item.id = "Lists/Plan.table.json";
  item.name = "Plan";
  item.kind = ItemKind::kList;
  // The second tag mixes a two-byte UTF-8 character with a quote and a backslash, so tags go
  // through escaping as well as the markdown.
  item.document.tags = {"a", "\xc3\xbcn\"\\"};
  item.document.metadata = std::move(metadata);
  item.document.markdown = "# Plan\n";
  item.document.rows = std::move(rows);
  item.updated_at = "1700000000";
  return item;
}

// Wraps the number 1 in the given number of arrays, so nested(2) is [[1]]. Json::array is spelled
// out because plain braces around a single Json value may copy it instead of wrapping it.
Json nested(int levels) {
  Json v = 1;
  for (int i = 0; i < levels; ++i) v = Json::array({v});
  return v;
}

struct Case {
  const char* name;
  std::vector<LibraryItem> items;
};

// GoogleTest finds this by argument type and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LibraryItemsReply : public ::testing::TestWithParam<Case> {};

// The reply built from the records matches the text route value for value, with the same
// number kinds, key order and texts.
TEST_P(LibraryItemsReply, MatchesTheTextRoute) {
  std::vector<LibraryItem> items = GetParam().items;
  const std::string expected = text_route(items);
  auto reply = library_items_reply(items);
  ASSERT_TRUE(reply.has_value());
  // Comparing dumps instead of values also catches a changed key order, or 2.0 turning into 2.
  EXPECT_EQ(reply->dump(), expected);
  EXPECT_EQ(to_compact(*reply), to_compact(*parse_ordered_json(expected)));
}

const double kInf = std::numeric_limits<double>::infinity();

// NaN and infinity have no JSON form, so the reply must hold whatever the text route makes of
// them. The rows include two that are not objects, and the last case nests 99 arrays, while the
// fallback test below uses 101 to get a refusal.
INSTANTIATE_TEST_SUITE_P(
    Values, LibraryItemsReply,
    ::testing::Values(
        Case{"Empty", {}},
        Case{"NoteWithEscapes", {note_item("# Day\r\n\t\"q\" \\ \x01 \xe2\x82\xac\n")}},
        Case{"Workbook",
             {LibraryItem{"W.vorn", "W", ItemKind::kWorkbook, empty_document_payload(), "1"}}},
        Case{"ListCells",
             {list_item({Json{{"id", "r1"},
                              {"n", -3},
                              {"u", 7},
                              {"zero", Json(std::int64_t{0})},
                              {"f", 2.0},
                              {"g", 0.1},
                              {"tiny", 5e-324},
                              {"nan", std::nan("")},
                              {"inf", kInf},
                              {"b", false},
                              {"nil", nullptr},
                              {"arr", Json::array({1, "x", Json::object()})},
                              {"obj", Json{{"z", 1}, {"a", Json::array()}}}},
                         Json::array({1, 2}), Json("not an object")})}},
        Case{"MetadataPresentNullOrAbsent",
             {list_item({}, Json{{"b", 1}, {"a", "x"}}), list_item({}, Json(nullptr)),
              list_item({})}},
        Case{"NestingJustInside", {list_item({Json{{"deep", nested(99)}}})}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LibraryItemsReplyFallback, LeavesTheRecordsAloneWhenTheTextRouteMustDecide) {
  struct Bad {
    const char* what;
    LibraryItem item;
  };
  // The byte strings break UTF-8 in different ways: a lone Latin-1 byte, a byte that never occurs
  // in UTF-8, a lead byte with nothing after it, and an encoded surrogate half. They sit in
  // markdown, a cell, a key and metadata, so each of these places has to be checked.
  const std::vector<Bad> bad = {
      {"markdown not UTF-8", note_item("caf\xe9")},
      {"row text not UTF-8", list_item({Json{{"id", "\xff"}}})},
      {"row key not UTF-8", list_item({Json{{"\xc3", 1}}})},
      {"metadata not UTF-8", list_item({}, Json::array({"\xed\xa0\x80"}))},
      {"nested too deep", list_item({Json{{"deep", nested(101)}}})},
  };
  for (const auto& b : bad) {
    // The good note comes first, so the problem turns up after a record that could already have
    // been used. Comparing the whole vector shows that this one is intact too.
    std::vector<LibraryItem> items = {note_item("first"), b.item};
    const auto before = items;
    EXPECT_FALSE(library_items_reply(items).has_value()) << b.what;
    EXPECT_EQ(items, before) << b.what;
  }
}

// A real listing, through the file reader and the list parser.
TEST(LibraryItemsReplyListing, MatchesTheTextRouteOfTheListing) {
  TempDir dir;
  write(dir.path() / "b.md", "# B\n\xc3\xa9t\xc3\xa9\n");
  write(dir.path() / "B.md", "upper");
  // A note with these bytes is refused in the fallback test, yet here a reply is required. The
  // listing must therefore hand on valid text for such a file.
  write(dir.path() / "odd.md", "caf\xe9");
  write(dir.path() / "sub" / "A.table.json",
        R"({"tags":["t"],"metadata":{"v":[1,2.5,-4]},"markdown":"# A\n","columns":["id","x","y"],)"
        R"("rows":[["r1",1,"s"],["r2",null,-0.5],["r3",1e300,true]]})");
  write(dir.path() / "bad.table.json", "not json");
  write(dir.path() / "c.vorn", "zip");
  auto items = list_library_items(dir.path(), false);
  ASSERT_TRUE(items.ok()) << items.message();
  // All six files are listed, including the list that does not parse and the workbook with dummy
  // content. b.md and B.md count as two, which needs a file system that tells case apart.
  ASSERT_EQ(items->size(), 6u);
  const std::string expected = text_route(*items);
  auto reply = library_items_reply(*items);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->dump(), expected);
  // Its text written on workers, as the page gets it, is that of the text route too.
  std::string text;
  // append_compact adds to the string it is given, so text has to start out empty.
  append_compact(text, *reply, 4, 1);
  EXPECT_EQ(text, to_compact(*parse_ordered_json(expected)));
}

// A list file may nest cells deeper than the reply can carry: the generic route reports that.
TEST(LibraryItemsReplyListing, DeepValuesAreLeftToTheTextRoute) {
  TempDir dir;
  write(dir.path() / "a.md", "a");
  write(dir.path() / "Deep.table.json", R"({"tags":[],"markdown":"","columns":["id"],"rows":[[)" +
                                            std::string(124, '[') + std::string(124, ']') + "]]}");
  auto items = list_library_items(dir.path(), false);
  ASSERT_EQ(items->size(), 2u);
  // The list parser accepts the 124 nested arrays and keeps the row, so it is the reply that has
  // to refuse the depth. The last check shows that the text route fails on the same records.
  ASSERT_EQ(items->back().document.rows.size(), 1u);
  const auto before = *items;
  EXPECT_FALSE(library_items_reply(*items).has_value());
  EXPECT_EQ(*items, before);
  EXPECT_FALSE(parse_ordered_json(record_to_compact(*items)).ok());
}

}  // namespace
}  // namespace vorn
