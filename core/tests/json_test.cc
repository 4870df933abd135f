/*
 * Pins down the JSON reader and writers by exact text: what parse_json and parse_ordered_json
 * accept, the message and position they give on refusal, and the bytes that to_compact, to_pretty
 * and append_compact produce. Many cases go from text to a value and back to text, so reader and
 * writer check one another. For the worker path of append_compact, to_compact serves as the
 * reference. One case drives JsonTextReader by hand, and there the calls must follow the structure
 * of the text: open the arrays, read elements, close what was opened, then finish.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace vorn {
namespace {

struct BadText {
  std::string text;
  std::string error;
};

class JsonSyntaxErrors : public ::testing::TestWithParam<BadText> {};

TEST_P(JsonSyntaxErrors, ReportMessageAndPosition) {
  auto r = parse_json(GetParam().text);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonSyntaxErrors,
    ::testing::Values(
        BadText{"", "EOF while parsing a value at line 1 column 0"},
        BadText{"x", "expected value at line 1 column 1"},
        BadText{"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        BadText{"{}x", "trailing characters at line 1 column 3"},
        BadText{"{}\n\n  x", "trailing characters at line 3 column 3"},
        BadText{"[1,]", "trailing comma at line 1 column 4"},
        BadText{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        BadText{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        BadText{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        BadText{"{1:2}", "key must be a string at line 1 column 2"},
        BadText{"01", "invalid number at line 1 column 2"},
        BadText{"1e400", "number out of range at line 1 column 5"},
        BadText{"\"a\nb\"",
                "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
                "column 3"},
        BadText{"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
        BadText{"\"\\q\"", "invalid escape at line 1 column 2"},
        BadText{"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        BadText{"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        BadText{"nulL", "expected ident at line 1 column 4"},
        BadText{"[1] // c", "trailing characters at line 1 column 5"}));

// The limit is 128 open levels, so the 129th bracket is refused at column 129 and the other 99871
// are never descended into. The balanced text of exactly 128 levels shows that the limit itself is
// still allowed.
TEST(Json, DeepNestingIsRefusedNotCrashed) {
  std::string deep(100000, '[');
  auto r = parse_json(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "recursion limit exceeded at line 1 column 129");
  std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse_json(ok).ok());
}

// Keys compare byte by byte, not by number or alphabet: B (0x42) comes before a (0x61), a10 before
// a9 because 1 is less than 9, and é last because its UTF-8 form starts with 0xC3.
TEST(Json, ObjectsAreOrderedByKeyBytesAndLaterDuplicateWins) {
  auto r = parse_json(R"({"b":1,"a9":2,"a10":3,"B":4,"é":5,"b":6})");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(to_compact(*r), R"({"B":4,"a10":3,"a9":2,"b":6,"é":5})");
}

// The order is kept at both levels, z before a outside and y before x inside, where parse_json
// would sort them.
TEST(Json, OrderedJsonKeepsMemberOrder) {
  auto r = parse_ordered_json(R"({"z":{"y":1,"x":2},"a":[]})");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(to_compact(*r), R"({"z":{"y":1,"x":2},"a":[]})");
}

// Whole numbers become integers while they fit 64 bits; 18446744073709551616 is one past the
// unsigned maximum and turns into a float. A number too small, 1e-400, quietly becomes 0.0,
// whereas the too large 1e400 is an error in the table above. Floats with a whole value are
// written with .0, so they are floats again when read back.
TEST(Json, NumbersKeepTheirKind) {
  auto r = parse_json(
      "[0,-0,7,-7,1.0,2.5,1e100,0.1,1e-400,18446744073709551615,18446744073709551616,"
      "-9223372036854775808,123456789012.0]");
  ASSERT_TRUE(r.ok()) << r.message();
  const Json& a = *r;
  EXPECT_TRUE(a[0].is_number_unsigned());
  EXPECT_TRUE(a[4].is_number_float());
  EXPECT_EQ(a[9].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(a[10].is_number_float());
  EXPECT_EQ(a[11].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(to_compact(a),
            "[0,0,7,-7,1.0,2.5,1e+100,0.1,0.0,18446744073709551615,18446744073709551616.0,"
            "-9223372036854775808,123456789012.0]");
}

// The list takes in the smallest subnormal and the largest finite double, where too few digits
// would change the value. The kind is checked as well: -2.0 written as -2 would come back as an
// integer.
TEST(Json, FloatsRoundTripExactly) {
  for (double d : {0.1, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, -2.0, 1e21, 123.456e-7}) {
    std::string text = to_compact(Json(d));
    auto back = parse_json(text);
    ASSERT_TRUE(back.ok()) << text;
    EXPECT_TRUE(back->is_number_float()) << text;
    EXPECT_EQ(back->get<double>(), d) << text;
  }
  // JSON has no spelling for NaN, so null stands in and the value does not survive a round trip.
  EXPECT_EQ(to_compact(Json(std::numeric_limits<double>::quiet_NaN())), "null");
}

// Quote, backslash and the control characters below 0x20 are escaped, with the short form where
// JSON has one and lower-case hex otherwise. Slash, é and 0x7f go out as they are.
TEST(Json, StringsAreEscapedOnlyWhereRequired) {
  Json s = std::string("q\" b\\ / é \b\f\n\r\t \x01\x1f \x7f");
  EXPECT_EQ(to_compact(s), "\"q\\\" b\\\\ / é \\b\\f\\n\\r\\t \\u0001\\u001f \x7f\"");
  auto back = parse_json(to_compact(s));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, s);
}

// The two surrogate escapes join into one character: 0xD83D gives 0x3D and 0xDE00 gives 0x200, so
// 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, the emoji.
TEST(Json, EscapesAreDecoded) {
  auto r = parse_json(R"("\u00e9\ud83d\ude00\/\"\\\b\f\n\r\t")");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->get<std::string>(), "é😀/\"\\\b\f\n\r\t");
}

TEST(Json, InvalidUtf8IsWrittenAsReplacementSoTheOutputReadsBack) {
  // The literal is split because a hex escape takes in every hex digit that follows, and b is one.
  // It holds a byte that is never valid and, at the end, a two-byte sequence cut short; each
  // becomes one U+FFFD. Left as they are, parse_json would refuse the output.
  Json s = std::string(
      "a\xff"
      "b\xc3");
  std::string text = to_compact(s);
  EXPECT_EQ(text,
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\"");
  EXPECT_TRUE(parse_json(text).ok());
}

// Empty arrays and objects stay on their line at any depth, levels indent by two spaces, and no
// line break follows the last brace.
TEST(Json, PrettyLayout) {
  auto r = parse_json(R"({"a":[],"b":{},"c":[1,{"d":null,"e":true}],"f":"x"})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(to_pretty(*r),
            "{\n"
            "  \"a\": [],\n"
            "  \"b\": {},\n"
            "  \"c\": [\n"
            "    1,\n"
            "    {\n"
            "      \"d\": null,\n"
            "      \"e\": true\n"
            "    }\n"
            "  ],\n"
            "  \"f\": \"x\"\n"
            "}");
  EXPECT_EQ(to_pretty(Json::array()), "[]");
  EXPECT_EQ(to_pretty(Json(3)), "3");
}

TEST(Json, CompactMatchesTheLibraryDumpForOrdinaryValues) {
  auto r = parse_json(R"({"k":[1,-2,"s",{"x":false}],"n":null})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(to_compact(*r), r->dump());
  EXPECT_EQ(to_pretty(*r), r->dump(2));
}

// Written on workers, in pieces joined in order: the same bytes as the one-thread writer, for
// arrays of one piece and of many, and values that are no array.
TEST(Json, CompactOnWorkersMatchesTheOneThreadWriter) {
  OrderedJson long_array = OrderedJson::array();
  // The three kinds of element differ widely in length, up to 6300 x characters when i % 10 is 9,
  // so pieces of equal count are not of equal size. Escapes and an invalid byte are mixed in, so
  // those must come out the same on workers too.
  for (int i = 0; i < 1000; ++i) {
    long_array.push_back(i % 3 == 0   ? OrderedJson(i)
                         : i % 3 == 1 ? OrderedJson{{"z", "\xc3\xa9\x01\"" + std::to_string(i)},
                                                    {"a", OrderedJson::array({i * 0.5, nullptr})}}
                                      : OrderedJson("text \xff " + std::string(i % 10 * 700, 'x')));
  }
  const std::vector<OrderedJson> values = {
      OrderedJson::array(),
      OrderedJson::array({1}),
      OrderedJson::array({"a", OrderedJson::array(), OrderedJson::object(), -1, 2.0, false}),
      long_array,
      OrderedJson{{"b", long_array}, {"a", 1}},
      OrderedJson("plain"),
      OrderedJson(nullptr),
  };
  for (const OrderedJson& v : values) {
    for (std::size_t workers : {1, 3, 8}) {
      // Starting points of 0 and 1 let short arrays reach the worker path as well, which the
      // default would leave to one thread.
      for (std::size_t from : {std::size_t{0}, std::size_t{1}, kParallelWriteFrom}) {
        // The text already in out must stay in front, since append_compact adds to its output and
        // does not replace it.
        std::string out = "{\"ok\":";
        append_compact(out, v, workers, from);
        EXPECT_EQ(out, "{\"ok\":" + to_compact(v)) << workers << " workers from " << from;
      }
    }
  }
}

// A value kept as its written text comes out as that text, alone, inside arrays and objects, on
// workers, and counts by its length; a plain binary value stays null.
TEST(Json, RawTextIsWrittenAsItIs) {
  const std::string text = R"([{"id":"a","n":1.5},"\u00e9"])";
  OrderedJson many = OrderedJson::array();
  for (int i = 0; i < 200; ++i) many.push_back(raw_json(text));
  const struct {
    OrderedJson value;
    std::string expected;
  } cases[] = {
      {raw_json(text), text},
      {OrderedJson{{"ok", raw_json(text)}, {"b", raw_json("null")}},
       "{\"ok\":" + text + ",\"b\":null}"},
      {OrderedJson::array({1, raw_json("{}"), 2}), "[1,{},2]"},
      {OrderedJson::binary({1, 2}), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_compact(c.value), c.expected);
    std::string out;
    append_compact(out, c.value, 4, 0);
    EXPECT_EQ(out, c.expected);
  }
  std::string out;
  append_compact(out, many, 4, 0);
  EXPECT_EQ(out, to_compact(many));
  // Counting 200 elements after reading the joined output back shows that the commas between
  // pieces are neither lost nor doubled.
  EXPECT_EQ(parse_json(out)->size(), 200u);
  EXPECT_GE(json_size_hint(raw_json(text), 4096), text.size());
}

// The big array takes about 1.9 million bytes, 18 for each object plus commas, yet the hint is
// exactly the limit. Below the limit it is an estimate: the small array writes as 9 bytes, and
// anything from 4 to 63 passes.
TEST(Json, SizeHintStopsAtItsLimit) {
  OrderedJson big = OrderedJson::array();
  for (int i = 0; i < 100000; ++i) big.push_back(OrderedJson{{"k", "0123456789"}});
  EXPECT_EQ(json_size_hint(big, 4096), 4096u);
  const OrderedJson small = OrderedJson::array({"abc", 1});
  EXPECT_LT(json_size_hint(small, 4096), 64u);
  EXPECT_GE(json_size_hint(small, 4096), to_compact(small).size() / 2);
}

// Copies of a reader read pieces of an array on from where it stands, within the same nesting
// limit; the reader then moves past what they read and closes the array.
TEST(Json, ReaderCopiesReadPiecesTheReaderMovesPast) {
  // With 127 arrays already open, [1] uses level 128 and passes, while [[2]] needs level 129. Its
  // second bracket is byte 134: 127 brackets, then the three bytes of [1], a comma, a space and
  // two brackets.
  const std::string text = std::string(127, '[') + "[1], [[2]] ,[3]" + std::string(127, ']');
  JsonTextReader r(text);
  for (int i = 0; i < 127; ++i) {
    ASSERT_EQ(r.peek(), '[');
    ASSERT_TRUE(r.begin_array());
  }
  Json value;
  // A copy carries the position and the open levels with it, and reading through it does not move
  // r. That is why the next copy can start from the same place.
  JsonTextReader one = r;
  ASSERT_TRUE(one.parse_value(value)) << one.error();
  EXPECT_EQ(to_compact(value), "[1]");
  JsonTextReader two = r;
  two.advance_to(text.find("[[2]]"));
  EXPECT_FALSE(two.parse_value(value));
  EXPECT_EQ(two.error(), "recursion limit exceeded at line 1 column 134");

  r.advance_to(text.find(",[3]"));
  r.advance_to(0);  // never back
  EXPECT_EQ(r.position(), text.find(",[3]"));
  // False says that an element of this array has already been read, so next_element takes the
  // comma before [3]. The flag also suits the closing loop, since every outer array holds the one
  // just closed.
  bool first = false;
  ASSERT_EQ(r.next_element(first), JsonTextReader::Step::kItem);
  ASSERT_TRUE(r.parse_value(value));
  EXPECT_EQ(to_compact(value), "[3]");
  for (int i = 0; i < 127; ++i) ASSERT_EQ(r.next_element(first), JsonTextReader::Step::kEnd);
  EXPECT_TRUE(r.finish()) << r.error();
  // A position past the end stops at the end of the text.
  r.advance_to(text.size() + 5);
  EXPECT_EQ(r.position(), text.size());
}

TEST(Json, WhiteSpaceAroundTheValueIsAllowed) {
  auto r = parse_json(" \t\r\n{ \"a\" : [ 1 , 2 ] }\n ");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(to_compact(*r), R"({"a":[1,2]})");
}

}  // namespace
}  // namespace vorn
