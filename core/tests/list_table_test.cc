/*
 * Checks the table form of a list document, in which rows share one list of columns and hold bare
 * cells, against the document form, in which each row is an object. serialize_list_table goes from
 * document to table and parse_list_table goes back, losing null cells on the way.
 * append_list_table_document takes a shorter path from table text to the compact record without
 * building the document. It must give the same bytes as parsing and then record_to_compact, or
 * return false and leave its output alone. The later tests hold that promise for reading in one go
 * and in pieces on workers.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/records.h"

namespace vorn {
namespace {

// EXPECT is used because ASSERT needs a function that returns nothing. After a bad text the test
// goes on with an empty payload, so its later comparisons may fail too.
DocumentPayload doc(std::string_view text) {
  auto r = parse_record<DocumentPayload>(text);
  EXPECT_TRUE(r.ok()) << r.message();
  return r ? *r : DocumentPayload{};
}

// Absent metadata gets no line at all, while the other four keys are written even when empty.
TEST(SerializeListTable, EmptyPayload) {
  EXPECT_EQ(serialize_list_table(DocumentPayload{}),
            "{\n"
            "  \"tags\": [],\n"
            "  \"markdown\": \"\",\n"
            "  \"columns\": [],\n"
            "  \"rows\": []\n"
            "}");
}

// The id column leads although the first row has no id; title, due, ID and b follow as the rows
// bring them in. ID is a column of its own, because case counts. A key whose sole value is null,
// such as b, still gets a column, and its cell looks the same as that of a row without the key.
// Tags keep their order and repeats.
TEST(SerializeListTable, ColumnsIdFirstThenFirstSeenInKeyOrder) {
  DocumentPayload p = doc(
      R"({"tags":["b","a","b"],"metadata":{"v":{"deep":[1,2]}},"markdown":"# T\n\t\"q\" / é",
          "rows":[{"title":"A"},{"due":"2024-01-02","id":"r2"},{"ID":1,"b":null}]})");
  EXPECT_EQ(serialize_list_table(p),
            "{\n"
            "  \"tags\": [\"b\",\"a\",\"b\"],\n"
            "  \"metadata\": {\"v\":{\"deep\":[1,2]}},\n"
            "  \"markdown\": \"# T\\n\\t\\\"q\\\" / é\",\n"
            "  \"columns\": [\"id\",\"title\",\"due\",\"ID\",\"b\"],\n"
            "  \"rows\": [\n"
            "    [null,\"A\",null,null,null],\n"
            "    [\"r2\",null,\"2024-01-02\",null,null],\n"
            "    [null,null,null,1,null]\n"
            "  ]\n"
            "}");
}

// The first row is written z, id, m but yields id, m, z, since its keys are already sorted when
// the columns are gathered. Later rows bring no new key and are filled up with nulls, while a
// nested object stays whole inside its cell.
TEST(SerializeListTable, LaterRowsWithFewerKeysGetNulls) {
  DocumentPayload p = doc(
      R"({"tags":[],"markdown":"","rows":[{"z":1,"id":"a","m":2},{"m":3},{"id":"c","z":{"k":[]}}]})");
  EXPECT_EQ(serialize_list_table(p),
            "{\n"
            "  \"tags\": [],\n"
            "  \"markdown\": \"\",\n"
            "  \"columns\": [\"id\",\"m\",\"z\"],\n"
            "  \"rows\": [\n"
            "    [\"a\",2,1],\n"
            "    [null,3,null],\n"
            "    [\"c\",null,{\"k\":[]}]\n"
            "  ]\n"
            "}");
}

// Without an id in the rows no id column is made up, so plain byte order decides and the cells
// swap along with their columns.
TEST(SerializeListTable, RowKeysFollowByteOrderNotTextOrder) {
  DocumentPayload p = doc(R"({"tags":[],"markdown":"","rows":[{"b":1,"a":2.5}]})");
  std::string text = serialize_list_table(p);
  EXPECT_NE(text.find("\"columns\": [\"a\",\"b\"]"), std::string::npos) << text;
  EXPECT_NE(text.find("    [2.5,1]\n"), std::string::npos) << text;
}

// A null cell cannot be told from a missing key, so n is gone after the round trip. The null
// nested inside v is part of the cell's value and stays, and an empty row stays a row.
TEST(ParseListTable, RoundTripDropsOnlyNullCells) {
  DocumentPayload p = doc(
      R"({"tags":["x"],"markdown":"m","rows":[{"id":"1","n":null,"v":[1,{"a":null}]},{"w":false},{}]})");
  auto back = parse_list_table(serialize_list_table(p));
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(
      record_to_compact(*back),
      R"({"tags":["x"],"markdown":"m","rows":[{"id":"1","v":[1,{"a":null}]},{"w":false},{}]})");
}

// Cells go to columns by position and later ones overwrite: in the first row a is 1, then 3, and
// the fifth cell has no column and is dropped. A null cell sets nothing, so the third row keeps a
// as 1 even though the repeated column a holds null. The unknown key version is ignored.
TEST(ParseListTable, RowArraysShorterLongerAndRepeatedColumns) {
  auto r = parse_list_table(
      R"({"version":3,"tags":[],"markdown":"","columns":["a","b","a","c"],
          "rows":[[1,2,3,4,5],[1],[1,2,null],[null,null,null,null],[]],"metadata":null})");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_FALSE(r->metadata.has_value());
  EXPECT_EQ(
      record_to_compact(*r),
      R"({"tags":[],"markdown":"","rows":[{"a":3,"b":2,"c":4},{"a":1},{"a":1,"b":2},{},{}]})");
}

// With the rows first, cells are read before their names are known, so parse_list_table cannot
// name them as it goes. append_list_table_document refuses this order.
TEST(ParseListTable, RowsBeforeColumnsGiveTheSameResult) {
  auto a = parse_list_table(R"({"rows":[["x",1]],"columns":["id","n"],"markdown":"","tags":[]})");
  auto b = parse_list_table(R"({"tags":[],"markdown":"","columns":["id","n"],"rows":[["x",1]]})");
  ASSERT_TRUE(a.ok()) << a.message();
  ASSERT_TRUE(b.ok()) << b.message();
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(record_to_compact(*a), R"({"tags":[],"markdown":"","rows":[{"id":"x","n":1}]})");
}

// In the array form the position names the field: tags, metadata, markdown, columns, rows.
TEST(ParseListTable, ArrayFormIsAccepted) {
  auto r = parse_list_table(R"([[],{"k":1},"m",["a"],[[5]]])");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(record_to_compact(*r),
            R"({"tags":[],"metadata":{"k":1},"markdown":"m","rows":[{"a":5}]})");
}

struct Bad {
  std::string text;
  std::string error;
};

class ParseListTableErrors : public ::testing::TestWithParam<Bad> {};

TEST_P(ParseListTableErrors, ReportTheReaderMessage) {
  auto r = parse_list_table(GetParam().text);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseListTableErrors,
    ::testing::Values(
        Bad{"{\n  \"markdown\": \"\",\n  \"columns\": [],\n  \"rows\": []\n}",
            "missing field `tags` at line 5 column 1"},
        Bad{R"({"tags":[],"markdown":"","columns":[],"rows":[],"rows":[]})",
            "duplicate field `rows` at line 1 column 54"},
        Bad{R"({"tags":[],"metadata":1,"metadata":2,"markdown":"","columns":[],"rows":[]})",
            "duplicate field `metadata` at line 1 column 34"},
        Bad{R"({"tags":[],"markdown":"","columns":[],"rows":[]} x)",
            "trailing characters at line 1 column 50"},
        Bad{"null", "invalid type: null, expected struct ListTablePayload at line 1 column 4"},
        Bad{"", "EOF while parsing a value at line 1 column 0"},
        Bad{R"({"tags":[],"markdown":"","columns":[1],"rows":[]})",
            "invalid type: integer `1`, expected a string at line 1 column 37"},
        Bad{R"({"tags":[],"markdown":"","columns":[],"rows":[{}]})",
            "invalid type: map, expected a sequence at line 1 column 47"},
        Bad{R"({"tags":[],"markdown":"","columns":["a"],"rows":[[1],]})",
            "trailing comma at line 1 column 54"},
        Bad{R"({"tags":[],"markdown":"","columns":[],"rows":[)",
            "EOF while parsing a list at line 1 column 46"}));

}  // namespace
// The document written straight from the text is, byte for byte, the parsed document's record;
// texts it does not take leave the output as it was. Each text is also read as long lists are,
// in runs of rows on workers, here runs of a few bytes.
TEST(AppendListTableDocument, WritesWhatParsingThenWritingWrites) {
  // The object, the rows array and the row take three levels, so 125 more reach the limit of 128
  // exactly. The last refused text adds one bracket around the same nesting and so goes one level
  // too deep.
  const std::string nested_125 = std::string(125, '[') + std::string(125, ']');
  // The output is not a copy of the input: 1.50 becomes 1.5, escapes are decoded, keys inside
  // cells are sorted with the later duplicate winning, and unknown keys such as later are dropped.
  // Several strings contain brackets, commas and escaped quotes that look like the border between
  // two rows.
  const std::string taken[] = {
      R"({"tags":["b"],"markdown":"# T\n\u00e9\/","columns":["id","title","n"],
          "rows":[["r1","A",1.50],["r2",null,1e2],[null,"C",-0,"extra"],["r4"]]})",
      R"({"markdown":"","columns":["b","a","b"],"rows":[[1,2,null],[1,2,3],[]],"tags":[]})",
      R"({"tags":[],"metadata":{"z":1,"a":[true,false]},"markdown":"m","columns":["o"],
          "rows":[[{"y":1,"x":{"q":null},"y":2}],[[1,"two",{"k":"v"}]]],"later":{"x":1}})",
      R"({"tags":[],"metadata":null,"markdown":"","columns":[],"rows":[]})",
      " { \"tags\" : [ ] , \"markdown\" : \"\" , \"columns\" : [ \"a\" ] ,\n \"rows\" : [\n [ "
      "18446744073709551615 ] ,\n [ -9223372036854775808 ] ] } \n",
      R"({"tags":[],"markdown":"","columns":["s","t"],
          "rows":[["\"],[\"",",]"],["\\",{"]":"[,{"}],["\\\"],","\\\\"],[],[[],{}]]})",
      R"({"tags":[],"markdown":"","columns":["d"],"rows":[[)" + nested_125 + "],[1]]}",
  };
  // Being refused does not mean being invalid: the first text has its rows before its columns,
  // which parse_list_table reads without complaint. A caller that gets false still needs the full
  // parser to obtain a result or an error message. The others break commas, brackets or strings in
  // places where a split into runs could hide the damage.
  const std::string left[] = {
      R"({"tags":[],"markdown":"","rows":[["a"]],"columns":["t"]})",
      R"({"tags":[],"markdown":"","columns":["t"],"rows":[["a"],"b"]})",
      R"({"tags":[],"markdown":"","columns":["t"],"rows":[["a"]]} x)",
      R"({"markdown":"","columns":["t"],"rows":[]})",
      R"({"tags":[],"markdown":"","columns":["t"],"rows":[["a"]],"rows":[]})",
      R"([{"t":"a"}])",
      R"({"tags":[],"markdown":"","columns":["t"],"rows":[["a]]})",
      "",
      R"({"tags":[],"markdown":"","columns":["t"],"rows":[["a"],,["b"]]})",
      R"({"tags":[],"markdown":"","columns":["t"],"rows":[,["a"],["b"]]})",
      R"({"tags":[],"markdown":"","columns":["t"],"rows":[["a"],["b"],]})",
      R"({"tags":[],"markdown":"","columns":["t"],"rows":[["a"]["b"],["c"]]})",
      R"({"tags":[],"markdown":"","columns":["t"],"rows":[["a"],["b"]],["c"]]})",
      R"({"tags":[],"markdown":"","columns":["t"],"rows":[["a"],["b"}]})",
      R"({"tags":[],"markdown":"","columns":["t"],"rows":[["a\"],[\"b"],["c\"]]})",
      R"({"tags":[],"markdown":"","columns":["t"],"rows":[["a"],["b\"],["c"]]})",
      R"({"tags":[],"markdown":"","columns":["t"],"rows":[["a"],["b"],["c"])",
      R"({"tags":[],"markdown":"","columns":["d"],"rows":[[[)" + nested_125 + "]],[1]]}",
  };
  for (std::size_t parallel_from : {kParallelListReadFrom, std::size_t{0}}) {
    SCOPED_TRACE(parallel_from);
    for (const std::string& text : taken) {
      auto parsed = parse_list_table(text);
      ASSERT_TRUE(parsed.ok()) << parsed.message() << "\n" << text;
      // The x stands for output written earlier. Success must add after it, and a refusal must
      // take back anything written before the fault was found.
      std::string out = "x";
      ASSERT_TRUE(append_list_table_document(out, text, parallel_from)) << text;
      EXPECT_EQ(out, "x" + record_to_compact(*parsed)) << text;
    }
    for (const std::string& text : left) {
      std::string out = "x";
      EXPECT_FALSE(append_list_table_document(out, text, parallel_from)) << text;
      EXPECT_EQ(out, "x") << text;
    }
  }
}

// Reading the rows in runs takes exactly the texts that reading them in one go takes, whatever
// byte of a list is changed into one that moves where rows or strings end.
TEST(AppendListTableDocument, RowsInPiecesAgreeWithRowsInOneGo) {
  // The strings hold a false row border, a lone bracket and an escaped backslash just before the
  // closing quote, so one changed byte can turn text into structure or the reverse.
  const std::string text =
      R"({"tags":[],"markdown":"","columns":["a","b"],"rows":[["x\"],[",1],[[2,{"k":"]"}],"\\"],)"
      R"([true,null],["y",[]],[{},"z"]]})";
  for (std::size_t i = 0; i < text.size(); ++i) {
    for (char c : std::string_view("[]{},\"\\ x")) {
      std::string changed = text;
      changed[i] = c;
      std::string whole, pieces;
      // The largest std::size_t is a threshold no text can reach, so this call reads in one go,
      // while 0 in the next call forces pieces. Both outputs start empty, so comparing them also
      // covers refusals, where both must still be empty.
      const bool took = append_list_table_document(whole, changed, std::size_t(-1));
      EXPECT_EQ(append_list_table_document(pieces, changed, 0), took) << changed;
      EXPECT_EQ(pieces, whole) << changed;
    }
  }
}

namespace {

// A long list in the form the list page writes (one line) and in the file's own form (a row a
// line), long enough to be read on workers by default.
std::string long_list_text(int n, bool one_line) {
  DocumentPayload p;
  p.tags = {"t"};
  p.markdown = "# Long\n";
  // Three of the words contain what looks like the end of a row or end in a backslash, so a split
  // that ignores strings would cut in the wrong place.
  static const char* kWords[] = {"alpha", "bravo", "charlie \"],[\" c", "delta],[", "echo\\"};
  for (int i = 0; i < n; ++i) {
    p.rows.push_back(Json{{"id", "r" + std::to_string(i)},
                          {"title", std::string(kWords[i % 5]) + " item " + std::to_string(i)},
                          {"tags", i % 2 ? Json::array({"red"}) : Json::array({"green", "blue"})},
                          {"count", i % 1000},
                          {"price", i * 0.25},
                          {"done", i % 5 == 0},
                          {"due", "2026-03-" + std::to_string(1 + i % 28)},
                          {"note", i % 7 ? Json(nullptr) : Json{{"k", {1, "],["}}}}});
  }
  std::string text = serialize_list_table(p);
  // parse_json sorts the keys, so the one-line form runs columns, markdown, rows, tags. Columns
  // still come before rows, as append_list_table_document needs.
  if (one_line) text = to_compact(parse_json(text).value());
  return text;
}

}  // namespace

TEST(AppendListTableDocument, LongListsReadOnWorkersAsInOneGo) {
  for (bool one_line : {false, true}) {
    const std::string text = long_list_text(20000, one_line);
    // Were the text shorter than the threshold, the default call below would read in one go and
    // the test would say nothing about workers.
    ASSERT_GT(text.size(), kParallelListReadFrom);
    auto parsed = parse_list_table(text);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    std::string out = "x";
    ASSERT_TRUE(append_list_table_document(out, text));
    // Comparing to a bool keeps a failure from printing two texts of 20000 rows.
    EXPECT_TRUE(out == "x" + record_to_compact(*parsed)) << one_line;

    // One row broken in the middle of the list, in ways that move where rows or strings end.
    const std::size_t middle = text.find("\"r10000\"");
    ASSERT_NE(middle, std::string::npos);
    const std::pair<std::string, std::string> breaks[] = {
        {"\"r10000\"", "\"r10000"},      // a string that runs on into the next rows
        {"\"r10000\"", "\"r1\"0000\""},  // a quote inside
        {"\"r10000\"", "\"r10\\\"000"},  // an escaped quote ending nothing
        {"\"r10000\"", "\"r\n10000\""},  // a raw line break
        {"\"r10000\"", "\"r10000\"],"},  // a row closed early
        {"\"r10000\"", "[\"r10000\""},   // a row that does not close
        {"\"r10000\"", "{\"r10000\""},   // nor an object
    };
    for (const auto& [from, to] : breaks) {
      std::string bad = text;
      bad.replace(middle, from.size(), to);
      // The ordinary parser confirms first that the change really breaks the text; otherwise a
      // refusal below would prove nothing.
      ASSERT_FALSE(parse_list_table(bad).ok()) << to;
      std::string kept = "x";
      EXPECT_FALSE(append_list_table_document(kept, bad)) << to;
      EXPECT_EQ(kept, "x");
    }
  }
}

}  // namespace vorn
