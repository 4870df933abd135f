/*
 * Drives the document functions against a plain session folder and checks three things after a
 * call: the returned value or error text, the exact text of the files left on disk, and what the
 * recording environment logged. The fixture makes an empty folder with no manifest. Tests about
 * listing, creating, renaming or copying first store a manifest, while the JSON part functions
 * work from the folder and the document id alone. Many expectations are byte for byte, so a change
 * in indentation, key order or error wording fails here even when the data is still equal.
 */
#include <functional>

#include "app/workbook/tests/test_util.h"

namespace vorn::workbook::testing {
namespace {

class DocumentsTest : public WorkbookTest {
 protected:
  // The base set-up comes first because the session path is built on its dir_. The folder starts
  // without a manifest, a state that ListingFailures relies on for its first check.
  void SetUp() override {
    WorkbookTest::SetUp();
    session_ = (dir_ / "session").string();
    fs::create_directories(session_);
  }
  // The helper returns void because ASSERT_TRUE needs that. A failed write ends only this helper
  // and marks the test as failed; the calling test still runs on.
  void set_manifest(std::vector<DocumentEntry> docs) {
    ASSERT_TRUE(vorn_write_manifest(session_, manifest_of(std::move(docs))).ok());
  }
  // Unwraps twice, once for the read result and once for the manifest that may be absent, so call
  // it only after one has been stored.
  WorkbookManifest manifest() { return **vorn_read_manifest(session_); }

  std::string session_;
};

// Reading tells three states apart: a part that was never written gives null, a stored null also
// gives null, and a file that is not valid JSON gives an error instead of being taken for a
// missing one.
TEST_F(DocumentsTest, JsonPartsAreStoredSortedAndReadBack) {
  Json value = Json::parse(R"({"b":1,"a":{"d":[],"c":{}}})");
  ASSERT_TRUE(vorn_write_workbook_views(session_, "doc-x", value).ok());
  // The input has b before a and d before c, so this text shows sorting at both levels. Empty
  // objects and arrays stay on one line.
  EXPECT_EQ(read_text(fs::path(session_) / "doc-x/views.json"),
            "{\n  \"a\": {\n    \"c\": {},\n    \"d\": []\n  },\n  \"b\": 1\n}");
  EXPECT_EQ(*vorn_read_workbook_views(session_, "doc-x"), value);
  EXPECT_TRUE(vorn_read_workbook_history(session_, "doc-x")->is_null());
  ASSERT_TRUE(vorn_write_workbook_sync_config(session_, "doc-x", Json(nullptr)).ok());
  EXPECT_TRUE(vorn_read_workbook_sync_config(session_, "doc-x")->is_null());
  write_text(fs::path(session_) / "doc-x/ui.json", "{oops");
  EXPECT_FALSE(vorn_read_workbook_ui_schema(session_, "doc-x").ok());
}

// Every per-document JSON file: its name, its exact text on disk, and the value read back.
TEST_F(DocumentsTest, EveryPartIsWrittenInItsExactForm) {
  auto env = rec_.env();
  const std::string s = session_;
  using Write = std::function<Status(const Json&)>;
  using Read = std::function<Result<Json>()>;
  struct Case {
    std::string file;
    Write write;
    Read read;
  };
  // These five parts share one shape, plain JSON in and out, so one loop covers them. The form and
  // the schema are checked separately below, since the form is wrapped in an outer object and the
  // schema needs an ordered JSON type. The lambdas capture by reference, so s and env must outlive
  // the table.
  const std::vector<Case> cases = {
      {"views.json", [&](const Json& v) { return vorn_write_workbook_views(s, "doc-p", v); },
       [&] { return vorn_read_workbook_views(s, "doc-p"); }},
      {"ui.json", [&](const Json& v) { return vorn_write_workbook_ui_schema(s, "doc-p", v); },
       [&] { return vorn_read_workbook_ui_schema(s, "doc-p"); }},
      {"history.json", [&](const Json& v) { return vorn_write_workbook_history(s, "doc-p", v); },
       [&] { return vorn_read_workbook_history(s, "doc-p"); }},
      {"comments.json",
       [&](const Json& v) { return vorn_write_workbook_comments(env, s, "doc-p", v); },
       [&] { return vorn_read_workbook_comments(s, "doc-p"); }},
      {"sync.json", [&](const Json& v) { return vorn_write_workbook_sync_config(s, "doc-p", v); },
       [&] { return vorn_read_workbook_sync_config(s, "doc-p"); }},
  };
  // The escape for the accented letter is decoded on parsing and comes out in the file as the
  // letter itself, while the newline inside the string has to stay escaped. Keys inside the
  // array's object are sorted too.
  const Json value = Json::parse(R"({"z":[1,{"y":true,"b":null}],"a":"\u00e9\n","m":{}})");
  const std::string text =
      "{\n  \"a\": \"\u00e9\\n\",\n  \"m\": {},\n  \"z\": [\n    1,\n    {\n"
      "      \"b\": null,\n      \"y\": true\n    }\n  ]\n}";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = fs::path(s) / "doc-p" / c.file;
    // The document folder does not exist on the first pass, and the read still succeeds with null.
    auto missing = c.read();
    ASSERT_TRUE(missing.ok());
    EXPECT_TRUE(missing->is_null());
    ASSERT_TRUE(c.write(value).ok());
    EXPECT_EQ(read_text(file), text);
    EXPECT_EQ(*c.read(), value);
    // A stored file written by hand is read as it stands.
    write_text(file, "[ 3 ,\"x\" ]");
    EXPECT_EQ(*c.read(), Json::parse(R"([3,"x"])"));
    // Writing null replaces the content with the word null; the file is not removed.
    ASSERT_TRUE(c.write(Json(nullptr)).ok());
    EXPECT_EQ(read_text(file), "null");
  }
  // The form's data sits under "data" in content.json.
  ASSERT_TRUE(vorn_write_workbook_form(s, "doc-p", value).ok());
  // The expected text is built from the one above: nesting it under "data" moves its lines two
  // spaces to the right, so two spaces follow each real line break. The newline inside the string
  // value is a backslash and an n in the text, so the loop leaves it alone.
  EXPECT_EQ(
      read_text(fs::path(s) / "doc-p/content.json"), "{\n  \"data\": " + [&] {
        std::string indented;
        for (char ch : text) {
          indented += ch;
          if (ch == '\n') indented += "  ";
        }
        return indented;
      }() + "\n}");
  EXPECT_EQ(*vorn_read_workbook_form(s, "doc-p"), value);
  // The schema keeps its column order, and only that: every other object is sorted.
  const auto schema = OrderedJson::parse(
      R"({"type":"object","properties":{"zeta":{"type":"string","title":"Z"},)"
      R"("grp":{"type":"array","itemSchema":{"properties":{"y":{},"x":{}}}},"alpha":{}}})");
  // Two levels of "properties" are given out of alphabetical order, zeta, grp, alpha and then y,
  // x, and must stay so. The keys around them do move: "title" goes before "type" in zeta, and
  // "itemSchema" before "type" in grp.
  ASSERT_TRUE(vorn_write_workbook_schema(s, "doc-p", schema).ok());
  const std::string stored =
      R"({"properties":{"zeta":{"title":"Z","type":"string"},)"
      R"("grp":{"itemSchema":{"properties":{"y":{},"x":{}}},"type":"array"},"alpha":{}},)"
      R"("type":"object"})";
  EXPECT_EQ(read_text(fs::path(s) / "doc-p/schema.json"), OrderedJson::parse(stored).dump(2));
  // The file is indented but the value read back is dumped in compact form, so this compares key
  // order and content without the layout.
  EXPECT_EQ(vorn_read_workbook_schema(s, "doc-p")->dump(), stored);
}

// Valid JSON without a "data" member reads as null, whether the top level is an array or an
// object. Only the value under "data" is returned, so {"data":{"x":1}} gives {"x":1}.
TEST_F(DocumentsTest, FormData) {
  struct Case {
    std::string content;
    Json expected;
  };
  const std::vector<Case> cases = {
      {"[1,2]", nullptr},
      {R"({"other":1})", nullptr},
      {R"({"data":{"x":1}})", Json{{"x", 1}}},
  };
  for (const auto& c : cases) {
    write_text(fs::path(session_) / "doc-f/content.json", c.content);
    EXPECT_EQ(*vorn_read_workbook_form(session_, "doc-f"), c.expected) << c.content;
  }
  // A null form is still stored inside its wrapper, and it reads back the same as a form with no
  // data.
  ASSERT_TRUE(vorn_write_workbook_form(session_, "doc-f", nullptr).ok());
  EXPECT_TRUE(vorn_read_workbook_form(session_, "doc-f")->is_null());
  EXPECT_EQ(read_text(fs::path(session_) / "doc-f/content.json"), "{\n  \"data\": null\n}");
}

// Ids that are not one plain name never reach the disk.
TEST_F(DocumentsTest, DocumentIdsMustBePlainNames) {
  struct Case {
    std::string id;
    std::string error;
  };
  // Two groups of bad ids, told apart by their error. Parent steps, absolute paths, backslashes
  // and drive letters are invalid paths, and "a/../../b" belongs here although it starts with a
  // plain name. An empty id, a single dot and "a/b" do not climb out of the folder, yet they name
  // no document, so they are reported as not found.
  const std::vector<Case> cases = {
      {"../outside", "Invalid file path"}, {"..", "Invalid file path"},
      {"/etc", "Invalid file path"},       {"\\x", "Invalid file path"},
      {"a/../../b", "Invalid file path"},  {"C:\\x", "Invalid file path"},
      {"", "Document not found: "},        {".", "Document not found: ."},
      {"a/b", "Document not found: a/b"},
  };
  // The update looks its document up in the manifest, so an empty one is stored to keep the errors
  // about the id.
  set_manifest({});
  auto env = rec_.env();
  for (const auto& c : cases) {
    EXPECT_EQ(vorn_write_workbook_views(session_, c.id, Json::object()).message(), c.error) << c.id;
    EXPECT_EQ(vorn_read_workbook_schema(session_, c.id).message(), c.error) << c.id;
    EXPECT_EQ(vorn_delete_workbook_document(session_, c.id).message(), c.error) << c.id;
    EXPECT_EQ(vorn_update_workbook_document(env, session_, c.id, {}).message(), c.error) << c.id;
  }
  // Where the writes would have landed: "../outside" resolves to a sibling of the session folder,
  // and ".." would put views.json directly into its parent.
  EXPECT_FALSE(fs::exists(dir_ / "outside"));
  EXPECT_FALSE(fs::exists(dir_ / "views.json"));
}

TEST_F(DocumentsTest, ListingLoadsEveryDocumentWithDefaults) {
  // Only doc-n and doc-l get content below. The other three have a manifest entry and no folder,
  // so they show the defaults by kind.
  set_manifest({{"doc-n", "Plan", "note"},
                {"doc-l", "Tasks", "list"},
                {"doc-m", "Missing", "note"},
                {"doc-e", "Empty list", "list"},
                {"doc-f", "Form", "form"}});
  write_text(fs::path(session_) / "doc-n/content.md", "# Plan\nbody");
  write_text(fs::path(session_) / "doc-l/content.json",
             list_text({Json{{"id", "r1"}, {"name", "A"}}}));
  auto env = rec_.env();
  // Taken before the call as a lower bound for the form's time. The two are compared as strings,
  // which agrees with number order as long as both have the same count of digits.
  const std::string before = unix_time_secs_string();
  auto items = vorn_list_workbook_documents(env, session_);
  ASSERT_TRUE(items.ok()) << items.message();
  ASSERT_EQ(items->size(), 5u);
  EXPECT_EQ((*items)[0].document.markdown, "# Plan\nbody");
  EXPECT_EQ((*items)[0].kind, ItemKind::kNote);
  EXPECT_EQ((*items)[1].document.rows, (std::vector<Json>{Json{{"id", "r1"}, {"name", "A"}}}));
  // The starter text of a note takes its heading from the name in the manifest.
  EXPECT_EQ((*items)[2].document.markdown, "# Missing\n\nStart writing your note here.");
  EXPECT_EQ((*items)[3].document.rows.size(), 2u);
  EXPECT_EQ((*items)[4].kind, ItemKind::kForm);
  EXPECT_GE((*items)[4].updated_at, before);
  EXPECT_FALSE(fs::exists(fs::path(session_) / "doc-m"));  // defaults are not written
  // Starter rows get fresh ids on every listing.
  auto again = vorn_list_workbook_documents(env, session_);
  EXPECT_NE((*again)[3].document.rows[0]["id"], (*items)[3].document.rows[0]["id"]);
}

// One bad document fails the whole listing; there is no partial result.
TEST_F(DocumentsTest, ListingFailures) {
  auto env = rec_.env();
  EXPECT_EQ(vorn_list_workbook_documents(env, session_).message(), "Workbook manifest not found");
  struct Case {
    std::string kind;
    std::string error;
  };
  // Kinds are matched with case, so "Note" is unknown although "note" is valid. The two container
  // kinds have messages of their own.
  const std::vector<Case> cases = {
      {"Note", "Unsupported workbook document kind: Note"},
      {"workbook", "A workbook cannot nest inside another workbook document"},
      {"folder", "Folders cannot be workbook documents"},
  };
  for (const auto& c : cases) {
    // The bad entry comes second, after a valid note, so the error must surface even when an
    // earlier document has loaded.
    set_manifest({{"doc-1", "x", "note"}, {"doc-2", "y", c.kind}});
    EXPECT_EQ(vorn_list_workbook_documents(env, session_).message(), c.error) << c.kind;
  }
  set_manifest({{"doc-1", "x", "list"}});
  // Broken content is an error, unlike absent content, which would have been replaced by starter
  // rows.
  write_text(fs::path(session_) / "doc-1/content.json", "{broken");
  EXPECT_FALSE(vorn_list_workbook_documents(env, session_).ok());
}

// The kind stored in the manifest decides how the payload is written: a note's markdown goes to
// content.md and a list's table text to content.json.
TEST_F(DocumentsTest, UpdateWritesByKindLogsAndSweeps) {
  set_manifest({{"doc-n", "N", "note"}, {"doc-l", "L", "list"}, {"doc-f", "F", "form"}});
  auto env = rec_.env();
  DocumentPayload note;
  note.tags = {"t"};
  note.metadata = Json{{"m", 1}};
  note.markdown = "new text ![](assets/a.png)";
  ASSERT_TRUE(vorn_update_workbook_document(env, session_, "doc-n", note).ok());
  EXPECT_EQ(read_text(fs::path(session_) / "doc-n/content.md"), note.markdown);
  // Writing the note asks for one sweep, aimed at the assets folder of that same document.
  ASSERT_EQ(rec_.sweeps.size(), 1u);
  EXPECT_EQ(rec_.sweeps[0].first, fs::path(session_) / "doc-n/assets");

  DocumentPayload list;
  list.tags = {"x"};
  list.metadata = Json{{"k", "v"}};
  list.markdown = "# L";
  list.rows = {Json{{"id", "r1"}, {"n", 1}}, Json{{"id", "r2"}, {"n", 2}}};
  ASSERT_TRUE(vorn_update_workbook_document(env, session_, "doc-l", list).ok());
  // The list-table text itself, byte for byte.
  EXPECT_EQ(read_text(fs::path(session_) / "doc-l/content.json"), serialize_list_table(list));
  auto back = parse_list_table(read_text(fs::path(session_) / "doc-l/content.json"));
  ASSERT_TRUE(back.ok());
  // Tags, metadata, markdown and rows all have to survive the round trip, since the whole payload
  // is compared.
  EXPECT_EQ(*back, list);
  // The byte count is that of the markdown: 26 for the note's text and 3 for "# L".
  EXPECT_EQ(rec_.events_named("doc.write"),
            (std::vector<std::string>{
                "session=\"" + session_ + "\" doc=doc-n kind=note rows=0 markdown_bytes=26",
                "session=\"" + session_ + "\" doc=doc-l kind=list rows=2 markdown_bytes=3"}));

  EXPECT_EQ(vorn_update_workbook_document(env, session_, "doc-f", list).message(),
            "Forms are written via vorn_write_workbook_form, not the generic document path");
  EXPECT_EQ(vorn_update_workbook_document(env, session_, "doc-zz", list).message(),
            "Document not found: doc-zz");
  // The two refused updates above left no event, so the log holds successful writes only.
  EXPECT_EQ(rec_.events_named("doc.write").size(), 2u);
}

TEST_F(DocumentsTest, WriteCommentsLogsTheCount) {
  auto env = rec_.env();
  ASSERT_TRUE(vorn_write_workbook_comments(env, session_, "doc-1",
                                           Json{{"comments", Json::array({1, 2, 3})}})
                  .ok());
  ASSERT_TRUE(vorn_write_workbook_comments(env, session_, "doc-1", Json{{"x", 1}}).ok());
  // The count is the length of the "comments" array, 3 in the first write. A value without that
  // member is still written and counts as 0.
  EXPECT_EQ(rec_.events_named("doc.write-comments"),
            (std::vector<std::string>{"session=\"" + session_ + "\" doc=doc-1 count=3",
                                      "session=\"" + session_ + "\" doc=doc-1 count=0"}));
}

// The page writes its comments only over what it read: a comment added in between is refused
// with the text the page retries on, and stays in the file.
TEST_F(DocumentsTest, CommentsWriteOnlyOverTheContentItWasBasedOn) {
  auto env = rec_.env();
  const Json empty = new_comments_document("doc-1");
  const Json one = Json::parse(
      R"({"version":1,"documentId":"doc-1","comments":[{"id":"a","content":"x","replies":[]}]})");
  const Json two = Json::parse(
      R"({"version":1,"documentId":"doc-1","comments":[{"id":"a","content":"x","replies":[]},)"
      R"({"id":"b","content":"y","replies":[]}]})");
  struct Step {
    const char* what;
    const Json* next;
    std::optional<Json> expected;
    bool written;
  };
  // The steps run in order on one file, each starting from what the last successful step stored.
  // After the second step the file holds two comments, so a base of one comment or of none no
  // longer matches and is refused. Leaving the base out skips the comparison, and the last step
  // overwrites two comments with one.
  const std::vector<Step> steps = {
      {"no file yet counts as the empty comments", &one, empty, true},
      {"based on the stored content", &two, one, true},
      {"based on an older content", &one, one, false},
      {"based on the empty comments", &one, empty, false},
      {"without a base", &one, std::nullopt, true},
  };
  Json stored = nullptr;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    auto status = vorn_write_workbook_comments(env, session_, "doc-1", *step.next, step.expected);
    EXPECT_EQ(status.ok(), step.written);
    if (step.written)
      stored = *step.next;
    else
      EXPECT_EQ(status.message(), kCommentsChangedText);
    EXPECT_EQ(*vorn_read_workbook_comments(session_, "doc-1"), stored);
  }
}

TEST_F(DocumentsTest, CreateNamesAndFiles) {
  // The list is called "New Note 2" on purpose: it does not use up that number for notes, so the
  // first unnamed note still gets it.
  set_manifest({{"doc-a", "New Note 1", "note"}, {"doc-b", "New Note 2", "list"}});
  auto env = rec_.env();
  auto n2 = vorn_create_workbook_document(env, session_, "note", std::nullopt);
  ASSERT_TRUE(n2.ok());
  EXPECT_EQ(n2->name, "New Note 2");
  // A name of blanks counts as no name, and the numbering goes on to 3.
  auto n3 = vorn_create_workbook_document(env, session_, "note", std::string("   "));
  EXPECT_EQ(n3->name, "New Note 3");
  auto named = vorn_create_workbook_document(env, session_, "list", std::string("  Budget "));
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named->name, "Budget");
  EXPECT_EQ(named->id.rfind("doc-", 0), 0u);
  // The id is the prefix "doc-" followed by eight characters.
  EXPECT_EQ(named->id.size(), 12u);
  auto stored = parse_list_table(read_text(fs::path(session_) / named->id / "content.json"));
  // The starter rows handed back are the ones stored, ids included, so a caller can edit them
  // without listing again.
  EXPECT_EQ(stored->rows, named->document.rows);
  EXPECT_FALSE(fs::exists(fs::path(session_) / named->id / "schema.json"));
  EXPECT_EQ(read_text(fs::path(session_) / n2->id / "content.md"),
            "# New Note 2\n\nStart writing your note here.");

  auto form = vorn_create_workbook_document(env, session_, "form", std::string("Survey"));
  ASSERT_TRUE(form.ok());
  const fs::path fd = fs::path(session_) / form->id;
  EXPECT_EQ(read_text(fd / "content.json"), "{\n  \"data\": {}\n}");
  // A new form gets its schema at once, with the document's name as the title; the new list above
  // gets none.
  EXPECT_EQ(read_text(fd / "schema.json"),
            "{\n  \"$schema\": \"http://json-schema.org/draft-07/schema#\",\n"
            "  \"additionalProperties\": true,\n  \"properties\": {},\n"
            "  \"title\": \"Survey\",\n  \"type\": \"object\"\n}");
  EXPECT_EQ(read_text(fd / "ui.json"), "{\n  \"blocks\": [],\n  \"version\": 1\n}");

  auto m = manifest();
  // Two entries from the start plus two notes, a list and a form make six. The refused kinds below
  // must leave that number unchanged.
  ASSERT_EQ(m.documents.size(), 6u);
  EXPECT_EQ(m.documents.back(), (DocumentEntry{form->id, "Survey", "form"}));

  EXPECT_EQ(vorn_create_workbook_document(env, session_, "folder", std::nullopt).message(),
            "Folders cannot be written as workbook documents");
  EXPECT_EQ(vorn_create_workbook_document(env, session_, "workbook", std::nullopt).message(),
            "A workbook cannot nest inside another workbook document");
  EXPECT_EQ(vorn_create_workbook_document(env, session_, "Sheet", std::nullopt).message(),
            "Unsupported workbook document kind: Sheet");
  EXPECT_EQ(manifest().documents.size(), 6u);
}

TEST_F(DocumentsTest, RenameAndDelete) {
  set_manifest({{"doc-a", "A", "note"}, {"doc-b", "B", "list"}});
  write_text(fs::path(session_) / "doc-a/assets/.trash/1-x.png", "x");
  ASSERT_TRUE(vorn_rename_workbook_document(session_, "doc-b", "  Renamed ").ok());
  EXPECT_EQ(manifest().documents[1].name, "Renamed");
  // A blank name is accepted without any effect, even for an unknown id, so that check comes
  // before the lookup. The same id with a real name fails.
  ASSERT_TRUE(vorn_rename_workbook_document(session_, "doc-zz", "   ").ok());
  EXPECT_EQ(vorn_rename_workbook_document(session_, "doc-zz", "X").message(),
            "Document not found: doc-zz");

  // Deleting takes away the manifest entry and the whole folder, including the nested trash file
  // written above.
  ASSERT_TRUE(vorn_delete_workbook_document(session_, "doc-a").ok());
  EXPECT_FALSE(fs::exists(fs::path(session_) / "doc-a"));
  EXPECT_EQ(manifest().documents, (std::vector<DocumentEntry>{{"doc-b", "Renamed", "list"}}));
  fs::create_directories(fs::path(session_) / "doc-orphan");
  // A folder that the manifest does not list can still be deleted by its id.
  ASSERT_TRUE(vorn_delete_workbook_document(session_, "doc-orphan").ok());
  EXPECT_FALSE(fs::exists(fs::path(session_) / "doc-orphan"));
}

TEST_F(DocumentsTest, CopyBetweenWorkbooks) {
  set_manifest({{"doc-l", "Tasks", "list"}, {"doc-f", "Form", "form"}});
  const fs::path src = session_;
  write_text(src / "doc-l/content.json", list_text({Json{{"id", "r1"}}}));
  write_text(src / "doc-l/schema.json", R"({"properties":{"z":{},"a":{}}})");
  write_text(src / "doc-l/views.json", R"({"v":1})");
  write_text(src / "doc-l/comments.json", R"({"comments":[]})");
  write_text(src / "doc-l/history.json", "[]");
  write_text(src / "doc-f/content.json", R"({"data":{"q":1}})");
  write_text(src / "doc-f/ui.json", R"({"blocks":[]})");

  const std::string dest = (dir_ / "dest").string();
  ASSERT_TRUE(vorn_write_manifest(dest, manifest_of({})).ok());
  auto env = rec_.env();
  // Without a new name the copy keeps the source's name. It gets its own id, which is why its
  // folder is looked up from the result.
  auto copy = vorn_copy_document_between_workbooks(env, session_, "doc-l", dest, std::nullopt);
  ASSERT_TRUE(copy.ok()) << copy.message();
  EXPECT_EQ(copy->name, "Tasks");
  const fs::path cd = fs::path(dest) / copy->id;
  EXPECT_EQ(parse_list_table(read_text(cd / "content.json"))->rows,
            (std::vector<Json>{Json{{"id", "r1"}}}));
  // The column order z, a must survive the copy; a sorted copy would put a first.
  EXPECT_EQ(OrderedJson::parse(read_text(cd / "schema.json")).dump(),
            R"({"properties":{"z":{},"a":{}}})");
  EXPECT_TRUE(fs::exists(cd / "views.json"));
  // Views travel with the document, but comments and history stay behind with the original.
  EXPECT_FALSE(fs::exists(cd / "comments.json"));
  EXPECT_FALSE(fs::exists(cd / "history.json"));

  // Source and destination may be the same workbook, which duplicates the document there. The
  // given name is trimmed.
  auto form =
      vorn_copy_document_between_workbooks(env, session_, "doc-f", session_, std::string(" Copy "));
  ASSERT_TRUE(form.ok());
  EXPECT_EQ(form->name, "Copy");
  EXPECT_EQ(read_text(src / form->id / "content.json"), "{\n  \"data\": {\n    \"q\": 1\n  }\n}");
  EXPECT_EQ(manifest().documents.size(), 3u);  // duplicated inside the same workbook

  EXPECT_EQ(
      vorn_copy_document_between_workbooks(env, session_, "doc-zz", dest, std::nullopt).message(),
      "Document not found: doc-zz");
  EXPECT_EQ(vorn_copy_document_between_workbooks(env, session_, "doc-l",
                                                 (dir_ / "no-manifest").string(), std::nullopt)
                .message(),
            "Workbook manifest not found");
}

}  // namespace
}  // namespace vorn::workbook::testing
