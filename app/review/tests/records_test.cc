/*
 * Checks the JSON forms of the review records: row operations as compact single-line objects, logs
 * of them with one per line, a pending update as indented text, and the reply sent for a review.
 * Expected texts are compared character for character, so key order, nulls and spacing are part of
 * the format. What the writers produce goes back through the readers, and malformed input has to
 * give an error that names the problem.
 */
#include <gtest/gtest.h>

#include "app/review/review.h"

namespace vorn::review {
namespace {

// An absent row id or source id is written as null rather than left out, while a delete has no
// sourceId key at all. Keys inside fields come out sorted, so b, a becomes a, b, but the outer
// keys keep a fixed order with op in front.
TEST(RowOpWriter, WritesTagFirstNullsForAbsentAndSortedFields) {
  RowOp add = RowOpAdd{std::nullopt, Json{{"b", 1}, {"a", 2}}, "Chat", std::nullopt, "17"};
  EXPECT_EQ(write_row_op(add),
            R"({"op":"add","rowId":null,"fields":{"a":2,"b":1},"source":"Chat","sourceId":null,)"
            R"("submittedAt":"17"})");
  RowOp update = RowOpUpdate{"r1", Json{{"x", "y"}}, "remote", std::string("p1"), "5"};
  EXPECT_EQ(write_row_op(update),
            R"({"op":"update","rowId":"r1","fields":{"x":"y"},"source":"remote","sourceId":"p1",)"
            R"("submittedAt":"5"})");
  RowOp del = RowOpDelete{"r2", "Chat", "9"};
  EXPECT_EQ(write_row_op(del), R"({"op":"delete","rowId":"r2","source":"Chat","submittedAt":"9"})");
}

// A default Json is null, which is not an object. It comes back as an empty object, so this
// operation differs from the one written, unlike those in the next test.
TEST(RowOpWriter, NonObjectFieldsStillReadBack) {
  RowOp add = RowOpAdd{"r", Json(), "s", std::nullopt, "1"};
  auto back = read_row_op(write_row_op(add));
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(std::get<RowOpAdd>(*back).fields, Json::object());
}

TEST(RowOpReader, ReadsBackWhatItWrites) {
  // Each element is wrapped in RowOp because the list needs a single element type. Between them
  // they cover a source id that is set and one that is absent, and fields both empty and holding
  // an array.
  for (const RowOp& op : {RowOp(RowOpAdd{"n1", Json{{"k", Json::array({1, 2})}}, "s", "p", "1"}),
                          RowOp(RowOpUpdate{"r", Json::object(), "s", std::nullopt, "2"}),
                          RowOp(RowOpDelete{"r", "s", "3"})}) {
    auto back = read_row_op(write_row_op(op));
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, op);
  }
}

struct ReadCase {
  const char* name;
  const char* text;
  std::optional<RowOp> expected;  // none: must fail
  // Text the error message has to contain. An empty string is found in any message, so the syntax
  // case checks just the failure and its position; cases that succeed do not use this field.
  const char* error_part;
};

class RowOpReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RowOpReadTest, Reads) {
  const auto& c = GetParam();
  auto op = read_row_op(c.text);
  if (c.expected) {
    ASSERT_TRUE(op.ok()) << op.message();
    EXPECT_EQ(*op, *c.expected);
  } else {
    ASSERT_FALSE(op.ok());
    EXPECT_NE(op.message().find(c.error_part), std::string::npos) << op.message();
    // The position is required for a missing field or a wrong type as well as for broken syntax.
    // The line is 1 throughout because no input in the table has a line break.
    EXPECT_NE(op.message().find(" at line 1 column "), std::string::npos) << op.message();
  }
}

// The name of a case becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, RowOpReadTest,
    ::testing::Values(
        ReadCase{"add_without_row_id", R"({"op":"add","fields":{},"source":"s","submittedAt":"1"})",
                 RowOp(RowOpAdd{std::nullopt, Json::object(), "s", std::nullopt, "1"}), ""},
        ReadCase{"null_source_id",
                 R"({"op":"update","rowId":"r","fields":{},"source":"s","sourceId":null,)"
                 R"("submittedAt":"1"})",
                 RowOp(RowOpUpdate{"r", Json::object(), "s", std::nullopt, "1"}), ""},
        ReadCase{"unknown_key_dropped",
                 R"({"note":"x","op":"delete","rowId":"r","source":"s","submittedAt":"1"})",
                 RowOp(RowOpDelete{"r", "s", "1"}), ""},
        ReadCase{"missing_op", R"({"rowId":"r"})", std::nullopt, "missing field `op`"},
        ReadCase{"unknown_op", R"({"op":"move","rowId":"r"})", std::nullopt,
                 "unknown variant `move`, expected one of `add`, `update`, `delete`"},
        ReadCase{"op_not_text", R"({"op":3})", std::nullopt, "expected variant identifier"},
        ReadCase{"delete_without_row_id", R"({"op":"delete","source":"s","submittedAt":"1"})",
                 std::nullopt, "missing field `rowId`"},
        ReadCase{"fields_not_object",
                 R"({"op":"update","rowId":"r","fields":[1],"source":"s","submittedAt":"1"})",
                 std::nullopt, "expected a map"},
        ReadCase{"row_id_not_text", R"({"op":"delete","rowId":5,"source":"s","submittedAt":"1"})",
                 std::nullopt, "expected a string"},
        ReadCase{"not_an_object", "5", std::nullopt, "expected internally tagged enum RowOp"},
        ReadCase{"syntax", R"({"op":"add",)", std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseRowOpLines, SkipsBlankLinesAndAcceptsCrLf) {
  const std::string del = R"({"op":"delete","rowId":"a","source":"s","submittedAt":"1"})";
  const std::string del2 = R"({"op":"delete","rowId":"b","source":"s","submittedAt":"1"})";
  // The last three bytes are U+3000, the ideographic space, in UTF-8, so a line holding only that
  // counts as blank, just like spaces and tabs. A log without operations is a success with an
  // empty list, not an error.
  auto none = parse_row_op_lines("\n  \n\t\n\xE3\x80\x80\n");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(parse_row_op_lines("")->empty());

  // The first record ends in CRLF, an empty line follows, and the second has no line end at all;
  // both must still be read, in order.
  auto ops = parse_row_op_lines(del + "\r\n\n" + del2);
  ASSERT_TRUE(ops.ok()) << ops.message();
  ASSERT_EQ(ops->size(), 2u);
  EXPECT_EQ(std::get<RowOpDelete>((*ops)[1]).row_id, "b");
}

TEST(ParseRowOpLines, OneBadLineFailsTheWholeLog) {
  const std::string good = R"({"op":"delete","rowId":"a","source":"s","submittedAt":"1"})";
  // The bad line stands between two good ones, so an error here shows that neither the operation
  // before it nor the one after it is returned as a partial result.
  auto ops = parse_row_op_lines(good + "\n" + R"({"op":"move"})" + "\n" + good + "\n");
  ASSERT_FALSE(ops.ok());
  EXPECT_NE(ops.message().find("unknown variant `move`"), std::string::npos);
}

TEST(PendingUpdateRecord, PrettyFormAndReadBack) {
  // The second payload member is absent and gets no key in the text below, unlike the absent ids
  // of a row operation, which are written as null. The empty rows list still appears, as [].
  PendingUpdate update{"Chat", "42", DocumentPayload{{"t"}, std::nullopt, "# Hi\n", {}}};
  const std::string text = pending_update_text(update);
  EXPECT_EQ(text,
            "{\n"
            "  \"source\": \"Chat\",\n"
            "  \"submittedAt\": \"42\",\n"
            "  \"content\": {\n"
            "    \"tags\": [\n"
            "      \"t\"\n"
            "    ],\n"
            "    \"markdown\": \"# Hi\\n\",\n"
            "    \"rows\": []\n"
            "  }\n"
            "}");
  auto back = parse_pending_update(text);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(back->content, update.content);
  EXPECT_EQ(back->source, "Chat");
}

TEST(PendingUpdateRecord, MissingContentFails) {
  auto back = parse_pending_update(R"({"source":"s","submittedAt":"1"})");
  ASSERT_FALSE(back.ok());
  EXPECT_NE(back.message().find("missing field `content`"), std::string::npos);
}

TEST(ReviewReply, TextKeepsDeclaredOrder) {
  PendingReview review{
      {ReviewHunk{0, {{ChangeKind::kUnchanged, "a\n", 1}, {ChangeKind::kAdded, "b", 2}}}},
      {RowOpDelete{"r", "s", "1"}}};
  // Keys follow the order of the members, not the alphabet: text comes before line, and hunks
  // before rowOps.
  EXPECT_EQ(pending_review_reply_text(review),
            R"({"hunks":[{"id":0,"changes":[{"kind":"unchanged","text":"a\n","line":1},)"
            R"({"kind":"added","text":"b","line":2}]}],"rowOps":[{"op":"delete","rowId":"r",)"
            R"("source":"s","submittedAt":"1"}]})");
  // Having no review is a reply of its own, the JSON value null, which differs from a review with
  // empty lists.
  EXPECT_EQ(pending_review_reply_text(std::nullopt), "null");
  EXPECT_TRUE(pending_review_reply(std::nullopt).is_null());
  // The reply exists both as a JSON value and as ready text, and the two have to match to the
  // character, key order included. A change to one form needs the same change in the other.
  EXPECT_EQ(to_compact(pending_review_reply(review)), pending_review_reply_text(review));
}

}  // namespace
}  // namespace vorn::review
