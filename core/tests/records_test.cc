/*
 * Pins the exact JSON text and error messages of the record readers and writers. Text goes through
 * parse_record into a typed record, and record_to_compact or write_record turns it back into text
 * that is compared character by character, so key order and omitted keys count. Malformed input
 * runs through a parameterized table that also fixes the reported line and column. Later tests
 * cover replies that embed a document, listings left at their defaults, a reader that takes just
 * the id, and the two key orders a record can have. The tests share no state.
 */
#include "core/records.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

// A failed parse is recorded without ending the test, and an empty payload is returned so that the
// failed result is never dereferenced.
DocumentPayload payload(std::string_view text) {
  auto r = parse_record<DocumentPayload>(text);
  EXPECT_TRUE(r.ok()) << r.message();
  return r ? *r : DocumentPayload{};
}

// Output order is fixed as tags, metadata, markdown, rows, whatever order the input uses. Repeated
// tags are kept, but a key repeated inside a row keeps its last value, so b ends as 3.
TEST(DocumentPayloadRecord, ReadsAndWritesTheCompactForm) {
  EXPECT_EQ(record_to_compact(payload(R"({"tags":[],"markdown":"","rows":[]})")),
            R"({"tags":[],"markdown":"","rows":[]})");
  // Null metadata is absent; extra keys such as a list file's columns are dropped.
  EXPECT_EQ(
      record_to_compact(payload(
          R"({"rows":[{"b":1,"a":2,"b":3},{}],"columns":["x"],"metadata":null,"markdown":"m","tags":["t","t"]})")),
      R"({"tags":["t","t"],"markdown":"m","rows":[{"a":2,"b":3},{}]})");
  // Keys are sorted at depth too, here x before y inside an array. A null nested in metadata
  // survives; only a null for metadata as a whole makes it absent.
  EXPECT_EQ(record_to_compact(payload(
                R"({"tags":[],"metadata":{"z":[1,{"y":null,"x":0}]},"markdown":"","rows":[]})")),
            R"({"tags":[],"metadata":{"z":[1,{"x":0,"y":null}]},"markdown":"","rows":[]})");
  // A record may also be given as an array, with its elements taken by position: tags, metadata,
  // markdown, rows.
  EXPECT_EQ(record_to_compact(payload(R"([["a"],null,"m",[{"k":1}]])")),
            R"({"tags":["a"],"markdown":"m","rows":[{"k":1}]})");
}

struct Bad {
  std::string text;
  std::string error;
};

// Carries no state of its own; it exists to hand one Bad row to each run of the test.
class DocumentPayloadErrors : public ::testing::TestWithParam<Bad> {};

TEST_P(DocumentPayloadErrors, FromText) {
  auto r = parse_record<DocumentPayload>(GetParam().text);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), GetParam().error);
}

// Columns count from 1 and point at the character where reading stopped: the repeated `tags` key
// ends at column 17, and a missing field is noticed at the closing brace. In array form the length
// is the index of the first required element not found. Metadata may be absent, so `[[]]` and
// `[[],null]` both fail at markdown, index 2.
INSTANTIATE_TEST_SUITE_P(
    Table, DocumentPayloadErrors,
    ::testing::Values(
        Bad{R"({"tags":[],"tags":[],"markdown":"","rows":[]})",
            "duplicate field `tags` at line 1 column 17"},
        Bad{R"({"tags":[]})", "missing field `markdown` at line 1 column 11"},
        Bad{R"([])",
            "invalid length 0, expected struct DocumentPayload with 4 elements at line 1 "
            "column 2"},
        Bad{R"([[]])",
            "invalid length 2, expected struct DocumentPayload with 4 elements at line "
            "1 column 4"},
        Bad{R"([[],null])",
            "invalid length 2, expected struct DocumentPayload with 4 elements "
            "at line 1 column 9"},
        Bad{R"([[],null,""])",
            "invalid length 3, expected struct DocumentPayload with 4 elements "
            "at line 1 column 12"},
        Bad{R"([[],null,"",[],1])", "trailing characters at line 1 column 16"},
        Bad{R"({"tags":[],"markdown":"","rows":[[1]]})",
            "invalid type: sequence, expected a map at line 1 column 34"},
        Bad{R"({"tags":[1],"markdown":"","rows":[]})",
            "invalid type: integer `1`, expected a string at line 1 column 10"},
        Bad{R"("text")",
            "invalid type: string \"text\", expected struct DocumentPayload at line 1 column 6"}));

// An array already in memory has no text position, so the message names none, and its length is
// the full count, 5. The same excess in text is reported as trailing characters instead.
TEST(DocumentPayloadRecord, InMemoryArrayTooLong) {
  auto r = read_record<DocumentPayload>(*parse_json(R"([[],null,"",[],5])"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "invalid length 5, expected fewer elements in array");
}

// The record is written as the value of a key already begun, so its indentation must continue from
// the writer's current depth. Empty arrays and objects stay on one line even in pretty form.
TEST(DocumentPayloadRecord, PrettyAsValueOfAnEnclosingObject) {
  DocumentPayload p = payload(R"({"tags":[],"markdown":"a\nb","rows":[{},{"x":[]}]})");
  std::string out;
  JsonWriter w(out, true);
  w.begin_object();
  w.key("source");
  w.string("s");
  w.key("content");
  write_record(w, p);
  w.end_object();
  EXPECT_EQ(out,
            "{\n"
            "  \"source\": \"s\",\n"
            "  \"content\": {\n"
            "    \"tags\": [],\n"
            "    \"markdown\": \"a\\nb\",\n"
            "    \"rows\": [\n"
            "      {},\n"
            "      {\n"
            "        \"x\": []\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
}

TEST(LibraryItemRecord, ReplyIsCompactWithTheDocument) {
  LibraryItem item{"notes/a.md", "a", ItemKind::kNote, {}, "1700000000"};
  EXPECT_EQ(
      library_item_json_reply(item),
      R"({"id":"notes/a.md","name":"a","kind":"note","document":{"tags":[],"markdown":"","rows":[]},"updatedAt":"1700000000"})");
  EXPECT_EQ(item_kind_name(ItemKind::kWorkbook), "workbook");
}

TEST(ListingReplies, EveryKeyIsWritten) {
  EXPECT_EQ(record_to_compact(FolderContents{}), R"({"items":[],"subfolders":[]})");
  EXPECT_EQ(record_to_compact(DirectoryListing{}),
            R"({"exists":false,"entries":[],"truncated":false})");
  EXPECT_EQ(
      record_to_compact(DirectoryListing{true, {{"a", true}, {"b.md", false}}, true}),
      R"({"exists":true,"entries":[{"name":"a","isDir":true},{"name":"b.md","isDir":false}],"truncated":true})");
  EXPECT_EQ(record_to_compact(FolderChildCounts{}), R"({"files":0,"folders":0})");
  LibraryItem list{"L.table.json", "L", ItemKind::kList, {}, "5"};
  // An empty object is not the same as absent metadata: it is written as `{}`, while the untouched
  // document in the reply test above has no metadata key.
  list.document.metadata = Json::object();
  EXPECT_EQ(
      record_to_compact(FolderContents{{list}, {"x/y"}}),
      R"({"items":[{"id":"L.table.json","name":"L","kind":"list","document":{"tags":[],"metadata":{},"markdown":"","rows":[]},"updatedAt":"5"}],"subfolders":["x/y"]})");
}

TEST(ManifestIdProbeRecord, SeesOnlyTheId) {
  // Other keys are skipped whatever their type, so a numeric `documents` does no harm. A missing
  // or null id, or an empty array, reads as no id.
  struct {
    const char* text;
    std::optional<std::string> id;
  } ok[] = {
      {R"({"id":"w1"})", "w1"},
      {R"({"id":""})", ""},
      {R"({"id":null,"version":"whatever"})", std::nullopt},
      {R"({"documents":5})", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& c : ok) {
    auto r = parse_record<ManifestIdProbe>(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.message();
    EXPECT_EQ(r->id, c.id) << c.text;
  }
  // Optional does not mean lenient: an id that is present and not null must still be a string.
  auto bad = parse_record<ManifestIdProbe>(R"({"id":5})");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "invalid type: integer `5`, expected a string at line 1 column 7");
  // The full reader refuses what the probe accepts.
  auto full = parse_record<WorkbookManifest>(R"({"id":"w1"})");
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.message(), "missing field `version` at line 1 column 11");
}

// The direct writer keeps the record's field order, while going through a Json value sorts the
// keys, which puts email first.
TEST(ParticipantRecord, ReplyAndStoredForms) {
  Participant p{"i", "N", ""};
  EXPECT_EQ(record_to_compact(p), R"({"id":"i","name":"N","email":""})");
  EXPECT_EQ(to_compact(record_to_json(p)), R"({"email":"","id":"i","name":"N"})");
}

}  // namespace
}  // namespace vorn
