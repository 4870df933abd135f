/*
 * Exercises the record layer, which reads and writes plain structs by way of the field lists in
 * their RecordTraits. Two local records, Sample and Mixed, supply field options and types of their
 * own, and the shared records cover the rest. A table sends each input either straight from text
 * or through an in-memory value and expects the compact record or the exact message. Further tests
 * cover the path to a failed element, pretty writing inside an open writer, and the in-memory
 * form.
 */
#include "core/record.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/records.h"

namespace vorn {

// A record that exercises the field options the shared records do not all use.
enum class Shade { kLight, kDark };

// The texts are used in both directions, and the table's order is the order in which an unknown
// variant message lists them.
template <>
struct EnumTraits<Shade> {
  static constexpr std::string_view name = "Shade";
  static constexpr std::array<std::pair<Shade, std::string_view>, 2> values{
      {{Shade::kLight, "light"}, {Shade::kDark, "dark"}}};
};

// note and hint have the same type so that two ways of writing an absent value can be compared:
// note comes out as null, hint is left out.
struct Sample {
  std::string kind;
  std::optional<std::string> note;
  std::optional<std::string> hint;
  // This 0 is just the initial value of the struct. A record read without the key gets 7, from
  // defaults_to in the field list.
  std::uint64_t count = 0;
  Shade shade = Shade::kLight;
  std::map<std::string, std::string> config;
};

template <>
struct RecordTraits<Sample> {
  static constexpr std::string_view name = "Sample";
  // The tuple is built on the first call and then shared. Its order matters: fields are written in
  // it, the array form takes its elements by it, and the first missing field in it is the one
  // named in the error.
  static const auto& fields() {
    static const auto f = std::make_tuple(
        field("kind", &Sample::kind).defaults_to("local").skip_if([](const std::string& k) {
          return k == "local";
        }),
        field("note", &Sample::note), field("hint", &Sample::hint).skip_if_absent(),
        field("count", &Sample::count).defaults_to(7), field("shade", &Sample::shade),
        field("config", &Sample::config).defaults_to({}));
    return f;
  }
};

struct Mixed {
  bool flag = false;
  std::int64_t delta = 0;
  double ratio = 0;
  // As an OrderedJson this field keeps the member order of the text it is read from, nested
  // objects included.
  OrderedJson schema;
};

template <>
struct RecordTraits<Mixed> {
  static constexpr std::string_view name = "Mixed";
  static const auto& fields() {
    static const auto f =
        std::make_tuple(field("flag", &Mixed::flag), field("delta", &Mixed::delta),
                        field("ratio", &Mixed::ratio), field("schema", &Mixed::schema));
    return f;
  }
};

namespace {

// "OK <compact>" or "ERR <message>", so one table can hold both outcomes.
template <class T>
std::string from_text(std::string_view text) {
  auto r = parse_record<T>(text);
  return r ? "OK " + record_to_compact(*r) : "ERR " + r.message();
}

template <class T>
std::string from_value(std::string_view text) {
  auto v = parse_json(text);
  if (!v) return "BAD TEST INPUT " + v.message();
  auto r = read_record<T>(*v);
  return r ? "OK " + record_to_compact(*r) : "ERR " + r.message();
}

struct Case {
  const char* what;
  // Holding the reader as a function lets one table mix record types and both ways of reading.
  std::function<std::string(std::string_view)> read;
  std::string input;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and names a failed row by its description
// instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class RecordReading : public ::testing::TestWithParam<Case> {};

TEST_P(RecordReading, GivesRecordOrMessage) {
  EXPECT_EQ(GetParam().read(GetParam().input), GetParam().expected);
}

// Positions point to where the reader stood: 256 ends at column 14, and the array of two closes at
// column 9. An array with too many elements differs by route: from text the fourth element is met
// as trailing characters, from a value the length 4 is known at once. A repeated field is an
// error, yet a repeated key inside the config map is not, and its later value wins. Values of
// unknown keys are skipped but still parsed, so broken JSON in them fails the record.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordReading,
    ::testing::Values(
        Case{"object form, other keys dropped", from_text<Participant>,
             R"({"x":{"deep":[1,2]},"email":"e","name":"n","id":"i"})",
             R"(OK {"id":"i","name":"n","email":"e"})"},
        Case{"array form", from_text<Participant>, R"(["i","n",""])",
             R"(OK {"id":"i","name":"n","email":""})"},
        Case{"array form from a value", from_value<DocumentEntry>, R"(["d","D","folder"])",
             R"(OK {"id":"d","name":"D","kind":"folder"})"},
        Case{"keys are matched with their case", from_text<Participant>,
             R"({"ID":"i","id":"j","name":"n","email":"e"})",
             R"(OK {"id":"j","name":"n","email":"e"})"},
        Case{"duplicate key in a text", from_text<Participant>,
             R"({"id":"a","id":"b","name":"n","email":"e"})",
             "ERR duplicate field `id` at line 1 column 14"},
        Case{"duplicate key deep inside", from_text<ParticipantsFile>,
             R"({"participants":[{"id":"a","name":"n","email":"e","email":"f"}]})",
             "ERR duplicate field `email` at line 1 column 57"},
        Case{"first missing key in declared order", from_text<WorkbookManifest>,
             R"({"documents":[]})", "ERR missing field `version` at line 1 column 16"},
        Case{"missing key from a value", from_value<WorkbookManifest>, R"({"id":"x"})",
             "ERR missing field `version`"},
        Case{"null for a required text", from_value<Participant>,
             R"({"id":"a","name":"n","email":null})", "ERR invalid type: null, expected a string"},
        Case{"not an object or array", from_text<Participant>, "true",
             "ERR invalid type: boolean `true`, expected struct Participant at line 1 column 4"},
        Case{"null is no record", from_value<Participant>, "null",
             "ERR invalid type: null, expected struct Participant"},
        Case{"array too short", from_text<Participant>, R"(["a","b"])",
             "ERR invalid length 2, expected struct Participant with 3 elements at line 1 "
             "column 9"},
        Case{"array too long in a text", from_text<Participant>, R"(["a","b","c","d"])",
             "ERR trailing characters at line 1 column 14"},
        Case{"array with a trailing comma", from_text<Participant>, R"(["a","b","c",])",
             "ERR trailing comma at line 1 column 14"},
        Case{"array too long as a value", from_value<Participant>, R"(["a","b","c","d"])",
             "ERR invalid length 4, expected fewer elements in array"},
        Case{"u8 range", from_text<WorkbookManifest>, R"({"version":256,"id":"","documents":[]})",
             "ERR invalid value: integer `256`, expected u8 at line 1 column 14"},
        Case{"u8 negative", from_value<WorkbookManifest>,
             R"({"version":-1,"id":"","documents":[]})",
             "ERR invalid value: integer `-1`, expected u8"},
        Case{"u8 given as float", from_text<WorkbookManifest>,
             R"({"version":1.0,"id":"","documents":[]})",
             "ERR invalid type: floating point `1.0`, expected u8 at line 1 column 14"},
        Case{"u8 given as text", from_value<WorkbookManifest>,
             R"({"version":"1","id":"","documents":[]})",
             "ERR invalid type: string \"1\", expected u8"},
        Case{"u8 bounds", from_text<WorkbookManifest>, R"([255,"w",[["d","n","note"]]])",
             R"(OK {"version":255,"id":"w","documents":[{"id":"d","name":"n","kind":"note"}]})"},
        Case{"list of records fails whole", from_text<ParticipantsFile>,
             R"({"participants":[{"id":"a","name":"n","email":"e"},{"id":"b","name":"m"}]})",
             "ERR missing field `email` at line 1 column 72"},
        Case{"defaults only when missing", from_text<ParticipantsFile>, "{}",
             R"(OK {"version":1,"participants":[]})"},
        Case{"null is not missing", from_text<ParticipantsFile>, R"({"participants":null})",
             "ERR invalid type: null, expected a sequence at line 1 column 20"},
        Case{"empty array with defaults", from_value<ParticipantsFile>, "[]",
             R"(OK {"version":1,"participants":[]})"},
        Case{"optional null or missing is absent", from_text<Sample>,
             R"({"note":null,"shade":"dark"})",
             R"(OK {"note":null,"count":7,"shade":"dark","config":{}})"},
        Case{
            "skip_if and skip_if_absent", from_text<Sample>,
            R"({"kind":"remote","hint":"h","count":3,"shade":"light","config":{"b":"2","a":"1","b":"3"}})",
            R"(OK {"kind":"remote","note":null,"hint":"h","count":3,"shade":"light","config":{"a":"1","b":"3"}})"},
        Case{"unknown enum text", from_value<Sample>, R"({"shade":"grey"})",
             "ERR unknown variant `grey`, expected one of `light`, `dark`"},
        Case{"map of texts checks its values", from_text<Sample>,
             R"({"shade":"dark","config":{"a":1}})",
             "ERR invalid type: integer `1`, expected a string at line 1 column 31"},
        Case{"u64 takes the full range", from_value<Sample>,
             R"({"shade":"dark","count":18446744073709551615})",
             R"(OK {"note":null,"count":18446744073709551615,"shade":"dark","config":{}})"},
        Case{"bad JSON inside a skipped value", from_text<Participant>, R"({"x":[1,}, "id":"a"})",
             "ERR expected value at line 1 column 9"}));

TEST(RecordReadingMore, OtherFieldTypes) {
  // The keys run in reverse of the declared order, which shows that the output follows the field
  // list. The integer 2 is accepted for a double and written as 2.0.
  const char* text = R"({"schema":{"z":1,"a":{"y":2,"b":3}},"ratio":2,"delta":-5,"flag":true})";
  EXPECT_EQ(from_text<Mixed>(text),
            R"(OK {"flag":true,"delta":-5,"ratio":2.0,"schema":{"z":1,"a":{"y":2,"b":3}}})");
  // From an in-memory value the member order is already the key order.
  EXPECT_EQ(from_value<Mixed>(text),
            R"(OK {"flag":true,"delta":-5,"ratio":2.0,"schema":{"a":{"b":3,"y":2},"z":1}})");
  EXPECT_EQ(from_text<Mixed>(R"([1,0,0,null])"),
            "ERR invalid type: integer `1`, expected a boolean at line 1 column 2");
  // This number is one above the largest signed 64-bit value. It parses as an unsigned integer, so
  // the message speaks of a wrong value and not of a wrong type.
  EXPECT_EQ(from_value<Mixed>(R"([true,9223372036854775808,0,null])"),
            "ERR invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(from_value<Mixed>(R"([true,1,"x",null])"),
            "ERR invalid type: string \"x\", expected f64");
}

// The path joins field names with dots and counts elements from 0, so the second document's kind
// is documents[1].kind. A failure of the record itself gives a single dot. The second call uses
// the same string, which shows that the path is replaced and not added to.
TEST(RecordPath, TellsWhereTheFailedElementIs) {
  std::string path;
  auto r = parse_record<WorkbookManifest>(
      R"({"version":1,"id":"w","documents":[{"id":"a","name":"n","kind":"note"},{"id":"b","name":"m","kind":3}]})",
      path);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(path, "documents[1].kind");
  r = parse_record<WorkbookManifest>("7", path);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(path, ".");
}

TEST(RecordWriting, PrettyNestsAtTheGivenLevel) {
  WorkbookManifest m{1, "w", {{"d", "n", "list"}}};
  EXPECT_EQ(record_to_pretty(m),
            "{\n"
            "  \"version\": 1,\n"
            "  \"id\": \"w\",\n"
            "  \"documents\": [\n"
            "    {\n"
            "      \"id\": \"d\",\n"
            "      \"name\": \"n\",\n"
            "      \"kind\": \"list\"\n"
            "    }\n"
            "  ]\n"
            "}");
  // Written inside an enclosing pretty object.
  std::string out;
  // The writer adds to out and tracks the level, so write_record needs no indent argument: inside
  // manifest its fields start at four spaces and its closing brace at two. key must come first,
  // because the record is written as that key's value.
  JsonWriter w(out, true);
  w.begin_object();
  w.key("manifest");
  write_record(w, WorkbookManifest{2, "x", {}});
  w.end_object();
  EXPECT_EQ(out,
            "{\n  \"manifest\": {\n    \"version\": 2,\n    \"id\": \"x\",\n    \"documents\": []\n"
            "  }\n}");
}

// Json sorts its members, so the declared order is lost in memory and email leads. Reading back
// matches by name, so the record is still equal, while record_to_compact writes from the field
// list and keeps id first.
TEST(RecordWriting, InMemoryFormIsOrderedByKey) {
  Json v = record_to_json(Participant{"i", "n", "e"});
  EXPECT_EQ(to_compact(v), R"({"email":"e","id":"i","name":"n"})");
  EXPECT_EQ(record_to_compact(Participant{"i", "n", "e"}), R"({"id":"i","name":"n","email":"e"})");
  auto back = read_record<Participant>(v);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, (Participant{"i", "n", "e"}));
}

}  // namespace
}  // namespace vorn
