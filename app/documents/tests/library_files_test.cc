/*
 * Checks how a library's side files behave on disk by calling the vorn_* functions on a fresh
 * temporary directory and then looking at the files directly. Many tests write through one
 * function, compare the exact text under .vorn and read it back through its partner, which fixes
 * both the format and the round trip. Every test builds its own TempDir, so no state passes
 * between tests and their order does not matter. The sweep test also sets file times by hand,
 * because there age decides what is removed.
 */
#include <gtest/gtest.h>

#include "app/documents/documents.h"
#include "app/documents/tests/temp_library.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::read;
using testing::TempDir;
using testing::write;

TEST(Sidecars, MissingReadsAsNullAndCreatesNothing) {
  TempDir dir;
  // The library directory is named but not created, so a read that made it, or a .vorn folder
  // inside it, would show up in the exists checks.
  const std::string lib = (dir.path() / "lib").string();
  auto schema = vorn_read_schema(lib, "Plan");
  // A missing sidecar is a success that holds null, not an error. Callers must test both: ok() for
  // a failed read, is_null() for nothing stored yet.
  ASSERT_TRUE(schema.ok());
  EXPECT_TRUE(schema->is_null());
  EXPECT_TRUE(vorn_read_views(lib, "Plan")->is_null());
  EXPECT_FALSE(fs::exists(dir.path() / "lib"));
  // Renaming or deleting a sidecar that is not there succeeds, so a caller need not look first.
  // The second exists check shows that neither call created the library on the way.
  EXPECT_TRUE(vorn_rename_views(lib, "Plan", "Other").ok());
  EXPECT_TRUE(vorn_delete_schema(lib, "Plan").ok());
  EXPECT_FALSE(fs::exists(dir.path() / "lib"));
  EXPECT_EQ(vorn_read_schema("", "Plan").message(), "Library path is required");
}

// Keys come out sorted, so "active" precedes "views" and "filters" precedes "type", although the
// input has them the other way round. The file is indented by two spaces and has no newline at the
// end.
TEST(Sidecars, ViewsAreWrittenSortedByDocumentName) {
  TempDir dir;
  Json views = Json::parse(R"({"views":[{"type":"grid","filters":[]}],"active":0})");
  ASSERT_TRUE(vorn_write_views(dir.str(), "Q3: plan", views).ok());
  EXPECT_EQ(read(dir.path() / ".vorn" / "Q3_ plan.views.json"),
            "{\n  \"active\": 0,\n  \"views\": [\n    {\n      \"filters\": [],\n      \"type\": "
            "\"grid\"\n    }\n  ]\n}");
  // A slash and an underscore address the same sidecar.
  EXPECT_EQ(*vorn_read_views(dir.str(), "Q3_ plan"), views);
}

// Names directly under "properties" are columns and keep their given order, while the other keys
// are sorted. Here zeta stays ahead of alpha, yet inside zeta "title" moves ahead of "type". The
// same holds for the nested itemSchema, where b stays ahead of a.
TEST(Sidecars, SchemaKeepsColumnOrderAndSortsTheRest) {
  TempDir dir;
  auto schema = parse_ordered_json(
      R"({"type":"object","properties":{"zeta":{"type":"string","title":"Z"},)"
      R"("alpha":{"type":"array","itemSchema":{"properties":{"b":{},"a":{}}}}}})");
  ASSERT_TRUE(schema.ok());
  ASSERT_TRUE(vorn_write_schema(dir.str(), "Projects/Plan", *schema).ok());
  const std::string text = read(dir.path() / ".vorn" / "Projects_Plan.schema.json");
  // The search includes the value "object" because a bare "type" would first match the one inside
  // a column.
  EXPECT_LT(text.find("\"properties\""), text.find("\"type\": \"object\""));
  EXPECT_LT(text.find("\"zeta\""), text.find("\"alpha\""));
  EXPECT_LT(text.find("\"title\""), text.find("\"type\": \"string\""));
  EXPECT_LT(text.find("\"b\""), text.find("\"a\""));
  auto back = vorn_read_schema(dir.str(), "Projects/Plan");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->dump(),
            R"({"properties":{"zeta":{"title":"Z","type":"string"},)"
            R"("alpha":{"itemSchema":{"properties":{"b":{},"a":{}}},"type":"array"}},)"
            R"("type":"object"})");
}

TEST(Sidecars, RenameReplacesAndDeleteRemoves) {
  TempDir dir;
  ASSERT_TRUE(vorn_write_schema(dir.str(), "A", OrderedJson{{"v", 1}}).ok());
  ASSERT_TRUE(vorn_write_schema(dir.str(), "B", OrderedJson{{"v", 2}}).ok());
  // The target already exists with v = 2. Afterwards B reads 1 and A reads null, so a rename
  // overwrites the target's schema instead of failing or merging.
  ASSERT_TRUE(vorn_rename_schema(dir.str(), "A", "B").ok());
  EXPECT_EQ((*vorn_read_schema(dir.str(), "B"))["v"], 1);
  EXPECT_TRUE(vorn_read_schema(dir.str(), "A")->is_null());
  ASSERT_TRUE(vorn_delete_schema(dir.str(), "B").ok());
  EXPECT_FALSE(fs::exists(dir.path() / ".vorn" / "B.schema.json"));
}

TEST(Sidecars, BrokenJsonFailsTheReadAndStays) {
  TempDir dir;
  write(dir.path() / ".vorn" / "P.views.json", "{\n  oops");
  auto r = vorn_read_views(dir.str(), "P");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("line 2"), std::string::npos) << r.message();
  EXPECT_EQ(read(dir.path() / ".vorn" / "P.views.json"), "{\n  oops");
}

TEST(MetadataFiles, JsonFilesRoundTripInTheirOrder) {
  TempDir dir;
  const std::string lib = (dir.path() / "lib").string();
  EXPECT_TRUE(vorn_read_task_index(lib)->is_null());
  EXPECT_FALSE(fs::exists(dir.path() / "lib"));
  // An index entry's keys stay in the order they were given, on disk and read back.
  const OrderedJson entry = {
      {"listId", "L"}, {"rowId", "r1"}, {"title", "Pay"}, {"due", "2024-01-02"}};
  // "version" stays before "entries" here, where a views file would have them sorted. The inner
  // braces around entry make an array of one element, as the expected text shows.
  ASSERT_TRUE(vorn_write_task_index(lib, OrderedJson{{"version", 1}, {"entries", {entry}}}).ok());
  EXPECT_EQ(read(dir.path() / "lib" / ".vorn" / "taskindex.json"),
            "{\n  \"version\": 1,\n  \"entries\": [\n    {\n      \"listId\": \"L\",\n"
            "      \"rowId\": \"r1\",\n      \"title\": \"Pay\",\n      \"due\": \"2024-01-02\"\n"
            "    }\n  ]\n}");
  EXPECT_EQ(vorn_read_task_index(lib)->at("entries").at(0).dump(), entry.dump());
  ASSERT_TRUE(vorn_write_task_lists(lib, OrderedJson::array({"a"})).ok());
  EXPECT_EQ(*vorn_read_task_lists(lib), OrderedJson::array({"a"}));
  // A default OrderedJson is null and is stored as the word null. Reading it gives the same result
  // as a missing file, so the two cannot be told apart through the read.
  ASSERT_TRUE(vorn_write_workflow_lists(lib, OrderedJson()).ok());
  EXPECT_EQ(read(dir.path() / "lib" / ".vorn" / "workflowlists.json"), "null");
  EXPECT_TRUE(vorn_read_workflow_lists(lib)->is_null());
}

TEST(MetadataFiles, TextFilesAreKeptByteForByte) {
  TempDir dir;
  // The result wraps an optional: the read succeeds, and the empty optional means there is no
  // file. That is why the later read is dereferenced twice, once for the result and once for the
  // optional.
  EXPECT_FALSE(vorn_read_option_sets(dir.str())->has_value());
  EXPECT_FALSE(fs::exists(dir.path() / ".vorn"));
  // The text is not valid JSON and ends in a space and CRLF, so parsing it, trimming it or
  // converting line ends would break the comparison.
  ASSERT_TRUE(vorn_write_option_sets(dir.str(), "not json \r\n").ok());
  EXPECT_EQ(**vorn_read_option_sets(dir.str()), "not json \r\n");
}

// Unlike the reads above, this one writes: it creates the missing library directory and stores the
// default text that it returns.
TEST(Participants, FirstReadCreatesTheDefaultFile) {
  TempDir dir;
  const std::string lib = (dir.path() / "lib").string();
  EXPECT_EQ(*vorn_read_participants(lib), R"({"version":1,"participants":[]})");
  EXPECT_EQ(read(dir.path() / "lib" / ".vorn" / "participants.json"),
            R"({"version":1,"participants":[]})");
  ASSERT_TRUE(vorn_write_participants(lib, "{ broken").ok());
  EXPECT_EQ(*vorn_read_participants(lib), "{ broken");
  // The two readers differ on broken content. vorn_read_participants hands the text back as it is,
  // while read_library_participants turns it into an empty list.
  EXPECT_TRUE(read_library_participants(dir.path() / "lib").empty());
}

TEST(Participants, AccessCheckReader) {
  TempDir dir;
  const fs::path lib = dir.path();
  EXPECT_TRUE(read_library_participants(lib).empty());
  // The unknown keys "extra" and "other" are ignored, and the missing "version" does no harm.
  write(lib / ".vorn" / "participants.json",
        R"({"participants":[{"id":"p1","name":"Ann","email":"a@x","extra":1}],"other":true})");
  auto people = read_library_participants(lib);
  ASSERT_EQ(people.size(), 1u);
  EXPECT_EQ(people[0], (Participant{"p1", "Ann", "a@x"}));
  // The second entry has no email, and that empties the whole result: p1 is dropped too, although
  // its own entry is complete.
  write(lib / ".vorn" / "participants.json",
        R"({"participants":[{"id":"p1","name":"Ann","email":"a@x"},{"id":"p2","name":"Bo"}]})");
  EXPECT_TRUE(read_library_participants(lib).empty());
}

TEST(Workspace, ExistsAndEnsure) {
  TempDir dir;
  write(dir.path() / "file", "x");
  EXPECT_TRUE(*vorn_workspace_exists(dir.str()));
  // A plain file and a missing path both give a successful false. The empty path is the one that
  // gives an error.
  EXPECT_FALSE(*vorn_workspace_exists((dir.path() / "file").string()));
  EXPECT_FALSE(*vorn_workspace_exists((dir.path() / "nope").string()));
  EXPECT_EQ(vorn_workspace_exists("").message(), "Library path is required");
  // Neither a nor b exists yet, so the call has to create the parents as well as .vorn.
  ASSERT_TRUE(vorn_ensure_workspace((dir.path() / "a" / "b").string()).ok());
  EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b" / ".vorn"));
}

// Temporary files that killed or failed writes left behind go when the library is opened, once
// they are a day old; anything else, and younger ones that may belong to a write under way, stay.
TEST(Workspace, OpeningSweepsStaleTempFiles) {
  TempDir dir;
  const fs::path lib = dir.path() / "lib";
  // The sweep is given this fixed time as its clock, so the ages below are exact and do not depend
  // on when the test runs.
  const long now = 2'000'000'000;
  const long day = 24 * 3600;
  struct Case {
    std::string rel;
    long age;
    bool removed;
  };
  // An age of exactly one day is already enough, while one minute less is not. The names to remove
  // are spread over the root, a subfolder and .vorn, so the sweep has to go into each. The
  // five-day-old files that stay show that age alone, a leading dot, or "tmp-" at the start of a
  // name is not enough.
  const std::vector<Case> cases = {
      {".3.md.tmp-Ab12Cd", day, true},
      {"Notes/.Plan.md.tmp-xYz789", day + 60, true},
      {".vorn/.Tasks.schema.json.tmp-QQQQQQ", 2 * day, true},
      {"Budget.vorn.tmp", 3 * day, true},
      {".young.md.tmp-Ab12Cd", day - 60, false},
      {"Plan.md", 5 * day, false},
      {".hidden.md", 5 * day, false},
      {"Notes/tmp-Ab12Cd.md", 5 * day, false},
  };
  for (const auto& c : cases) {
    write(lib / c.rel, "x");
    // The time is set after the write, because writing would set it back to the present.
    testing::set_mtime(lib / c.rel, now - c.age);
  }
  // A link is never followed into someone else's tree, nor removed.
  write(dir.path() / "elsewhere/.a.md.tmp-Ab12Cd", "x");
  testing::set_mtime(dir.path() / "elsewhere/.a.md.tmp-Ab12Cd", now - 5 * day);
  fs::create_directory_symlink(dir.path() / "elsewhere", lib / "linked");
  fs::create_symlink(dir.path() / "elsewhere/.a.md.tmp-Ab12Cd", lib / ".b.md.tmp-Ab12Cd");

  const auto at = std::chrono::system_clock::from_time_t(now);
  // Four is the number of cases marked removed. The old file behind the two links would raise the
  // count if the sweep followed them.
  EXPECT_EQ(sweep_stale_temp_files(lib, at), 4u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(lib / c.rel), !c.removed) << c.rel;
  EXPECT_TRUE(fs::exists(dir.path() / "elsewhere/.a.md.tmp-Ab12Cd"));
  EXPECT_TRUE(fs::is_symlink(lib / ".b.md.tmp-Ab12Cd"));

  // Through the command the page calls when it opens a library, with today's clock.
  write(lib / ".old.md.tmp-Ab12Cd", "x");
  // This is 1000 seconds after the epoch, so the file counts as stale under any real clock.
  testing::set_mtime(lib / ".old.md.tmp-Ab12Cd", 1000);
  EXPECT_TRUE(*vorn_workspace_exists(lib.string()));
  EXPECT_FALSE(fs::exists(lib / ".old.md.tmp-Ab12Cd"));
}

}  // namespace
}  // namespace vorn
