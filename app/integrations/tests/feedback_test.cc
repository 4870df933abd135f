// The feedback bridge against a loopback fake: the addresses it forms, the query encoding, the
// multipart parts, the receipt and the error texts of failed replies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/integrations/tests/test_env.h"
#include "core/json.h"

namespace vorn::integrations::testing {
namespace {

using ::testing::StartsWith;

class FeedbackTest : public IntegrationTest {
 protected:
  FakeService feedback;

  FeedbackSubmission submission(std::vector<std::string> labels = {}) {
    FeedbackSubmission s;
    s.bridgeUrl = feedback.base() + "//";
    s.configUrl = "https://forms.example/f?id=1";
    s.formId = "bug";
    s.title = "Crash \xC3\xA9";
    s.labels = std::move(labels);
    s.fields = {{"rating", 4}, {"text", "it broke \"badly\""}};
    s.fieldOrder = {"text", "rating"};
    s.fieldLabels = {{"text", "What happened?"}, {"rating", "Rating"}};
    return s;
  }
};

TEST_F(FeedbackTest, ConfigAsksTheBridgeWithTheFormAddressEncoded) {
  feedback.script("/config/", {FakeReply::json(R"({"z":1,"a":{"d":2,"c":1}})")});
  for (const std::string suffix : {"", "/", "///"}) {
    auto form = vorn_feedback_config(feedback.base() + suffix,
                                     "https://x.example/form?a=1&b=c d\xC3\xA9*~", env());
    ASSERT_TRUE(form.ok()) << form.message();
    EXPECT_EQ(to_compact(*form), R"({"a":{"c":1,"d":2},"z":1})");
  }
  for (const auto& sent : feedback.requests()) {
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target,
              "/config/?configUrl=https%3A%2F%2Fx.example%2Fform%3Fa%3D1%26b%3Dc+d%C3%A9*%7E");
  }
  EXPECT_EQ(feedback.request_count(), 3u);
}

TEST_F(FeedbackTest, ConfigReplies) {
  feedback.script("/config/", {FakeReply::json("null"), FakeReply::text("<html></html>", 200),
                               FakeReply::text("<html>Bad gateway</html>", 502)});
  EXPECT_EQ(vorn_feedback_config(feedback.base(), "c", env()).value(), Json(nullptr));
  EXPECT_EQ(vorn_feedback_config(feedback.base(), "c", env()).message(),
            "The feedback service sent an unreadable form: expected value at line 1 column 1");
  EXPECT_EQ(vorn_feedback_config(feedback.base(), "c", env()).message(),
            "The feedback service returned 502 Bad Gateway.");

  // An address that is not absolute, or plain http to another machine, is never asked.
  EXPECT_THAT(vorn_feedback_config("bridge.example", "c", env()).message(),
              StartsWith("Could not reach the feedback service: "));
  EXPECT_THAT(vorn_feedback_config("http://feedback.example", "c", env()).message(),
              StartsWith("Could not reach the feedback service: "));
  EXPECT_EQ(feedback.request_count(), 3u);
}

TEST_F(FeedbackTest, SubmitSendsTheTextPartsInOrder) {
  feedback.script("/submit/", {FakeReply::json(R"({"url":"https://t.example/1"})")});
  auto receipt = vorn_feedback_submit(submission(), env());
  ASSERT_TRUE(receipt.ok()) << receipt.message();
  EXPECT_EQ(record_to_compact(*receipt), R"({"url":"https://t.example/1"})");

  const auto sent = feedback.requests().front();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/submit/");
  EXPECT_THAT(sent.header("Content-Type").value_or(""),
              StartsWith("multipart/form-data; boundary="));
  std::vector<std::pair<std::string, std::string>> parts;
  for (const auto& p : sent.parts) {
    parts.emplace_back(p.name, p.content);
    EXPECT_EQ(p.content_type, "");
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"configUrl", "https://forms.example/f?id=1"},
      {"formId", "bug"},
      {"title", "Crash \xC3\xA9"},
      {"formFields", R"({"rating":4,"text":"it broke \"badly\""})"},
      {"fieldOrder", R"(["text","rating"])"},
      {"fieldLabels", R"({"rating":"Rating","text":"What happened?"})"},
  };
  EXPECT_EQ(parts, expected);

  feedback.reset();
  feedback.script("/submit/", {FakeReply::json("{}")});
  ASSERT_TRUE(vorn_feedback_submit(submission({"bug"}), env()).ok());
  const auto labelled = feedback.requests().front().parts;
  ASSERT_EQ(labelled.size(), 7u);
  EXPECT_EQ(labelled.back().name, "labels");
  EXPECT_EQ(labelled.back().content, R"(["bug"])");
}

TEST_F(FeedbackTest, TheReceiptTakesUrlThenHtmlUrl) {
  const std::pair<FakeReply, std::string> cases[] = {
      {FakeReply::json(R"({"url":"u","html_url":"h"})"), R"({"url":"u"})"},
      {FakeReply::json(R"({"html_url":"h"})"), R"({"url":"h"})"},
      {FakeReply::json(R"({"url":5,"html_url":"h"})"), R"({"url":null})"},
      {FakeReply::text("", 200), R"({"url":null})"},
      {FakeReply::json(R"(["u"])"), R"({"url":null})"},
      {FakeReply::text("created", 201), R"({"url":null})"},
  };
  for (const auto& [reply, receipt] : cases) {
    feedback.reset();
    feedback.script("/submit/", {reply});
    auto r = vorn_feedback_submit(submission(), env());
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(record_to_compact(*r), receipt);
  }
}

TEST(FeedbackErrors, TheServicesMessagesOrTheStatus) {
  struct Case {
    int status;
    std::string body;
    std::string text;
  };
  const Case cases[] = {
      {400,
       R"({"details":[{"message":"Title missing."},{"code":1},{"message":"Rating too low."}]})",
       "Title missing. Rating too low."},
      {400, R"({"details":[],"message":"Bad form"})", "Bad form"},
      {400, R"({"error":"Nope"})", "Nope"},
      {400, R"({"message":3,"error":"Nope"})", "The feedback service returned 400 Bad Request."},
      {400, R"({"details":[{"message":""}]})", ""},
      {502, "<html>gateway</html>", "The feedback service returned 502 Bad Gateway."},
      {599, "", "The feedback service returned 599 <unknown status code>."},
  };
  for (const auto& c : cases) EXPECT_EQ(feedback_error_text(c.status, c.body), c.text) << c.body;
}

TEST_F(FeedbackTest, AFailedSubmissionGivesTheServicesText) {
  feedback.script("/submit/", {FakeReply::json(R"({"message":"Form closed"})", 410)});
  EXPECT_EQ(vorn_feedback_submit(submission(), env()).message(), "Form closed");
}

TEST(FeedbackRecords, TheSubmissionReadsByItsRules) {
  Json s = {{"bridgeUrl", "b"},
            {"configUrl", "c"},
            {"formId", "f"},
            {"title", "t"},
            {"fields", Json::object()},
            {"fieldOrder", Json::array()},
            {"fieldLabels", Json::object()}};
  EXPECT_TRUE(read_record<FeedbackSubmission>(s).ok());
  Json null_labels = s;
  null_labels["labels"] = nullptr;
  EXPECT_EQ(read_record<FeedbackSubmission>(null_labels).message(),
            "invalid type: null, expected a sequence");
  Json no_fields = s;
  no_fields.erase("fields");
  EXPECT_EQ(read_record<FeedbackSubmission>(no_fields).message(), "missing field `fields`");
}

}  // namespace
}  // namespace vorn::integrations::testing
