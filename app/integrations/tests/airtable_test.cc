// Airtable against a loopback fake of its API: the token and the older settings file, pacing,
// retries and Retry-After on an injected clock, the failure texts, offset paging, the record
// commands and their bodies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/integrations/tests/test_env.h"
#include "core/json.h"

namespace vorn::integrations::testing {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;

// Drives the Airtable commands against a scripted loopback server and checks three things: the
// value or error text returned, the requests that arrived, and the sleeps recorded by the injected
// clock. A test scripts replies for a path, runs a command, then inspects the server. Replies are
// used in order and the last one repeats, so a single 503 can answer five attempts. Between
// phases, airtable.reset() clears the recorded requests so that counts and indexes start again.
// The fixture stores a token before each of its tests, so those about missing credentials must
// first remove or replace it.
const std::string kMask = std::string(kSecretMask);
const std::string kNoToken =
    "No Airtable token configured. Add a Personal Access Token in Settings > Airtable.";

class AirtableTest : public IntegrationTest {
 protected:
  void SetUp() override {
    IntegrationTest::SetUp();
    // The blanks at both ends let the tests tell the token as stored from the token as sent.
    set_token(" patSECRET.0123456789 ");
  }
  void set_token(const std::string& token) {
    // A failed ASSERT here returns from set_token only; the calling test carries on.
    ASSERT_TRUE(vorn_set_airtable_settings(app_dir(), AirtableSettings{token}, env()).ok());
  }
  std::string v0() const { return airtable.base() + "/v0"; }
};

// Folds a listing into one comparable string: ids "a" and "b" give "a,b", an empty list gives "",
// and an item without an id shows as "?". A failure becomes its error text, so a mismatch prints
// the cause instead of reading a value that is not there.
std::string ids(const Result<std::vector<Json>>& r) {
  if (!r.ok()) return "error: " + r.message();
  std::string out;
  for (const Json& item : *r) out += (out.empty() ? "" : ",") + item.value("id", std::string("?"));
  return out;
}

// ---- Token ----

TEST_F(AirtableTest, TheTokenIsStoredAsEnteredShownMaskedAndUsedTrimmed) {
  EXPECT_EQ(read_airtable_settings(app_dir(), env())->token, " patSECRET.0123456789 ");
  // The shown form is the mask plus the last four characters of the stored text. The trailing
  // blank is one of them, so the masking works on the untrimmed token.
  EXPECT_EQ(vorn_get_airtable_settings(app_dir(), env())->token, kMask + "789 ");
  EXPECT_EQ(require_airtable_token(app_dir(), env()).value(), "patSECRET.0123456789");
  // Saves the masked form straight back, as a settings page would when nothing was edited; the
  // stored token must survive it.
  ASSERT_TRUE(
      vorn_set_airtable_settings(app_dir(), *vorn_get_airtable_settings(app_dir(), env()), env())
          .ok());
  EXPECT_EQ(read_airtable_settings(app_dir(), env())->token, " patSECRET.0123456789 ");
}

TEST_F(AirtableTest, TheOlderSettingsFileServesOnlyWhenNoCredentialIsStored) {
  // Storing null removes the credential written by SetUp. While one exists the older file is not
  // consulted.
  ASSERT_TRUE(vorn_set_service_credential(app_dir(), "airtable", nullptr, settings_env).ok());
  EXPECT_EQ(read_airtable_settings(app_dir(), env())->token, "");
  EXPECT_EQ(vorn_airtable_list_bases(app_dir(), env()).message(), kNoToken);

  // The extra member must be ignored, not rejected.
  write_text(app_path("airtable-settings.json"), "{\"token\":\"patLEGACY-1234\",\"more\":1}\n");
  EXPECT_EQ(read_airtable_settings(app_dir(), env())->token, "patLEGACY-1234");
  EXPECT_EQ(vorn_get_airtable_settings(app_dir(), env())->token, kMask + "1234");
  // Saving the mask moves the file's token into the credential; the file stays as it was.
  ASSERT_TRUE(
      vorn_set_airtable_settings(app_dir(), *vorn_get_airtable_settings(app_dir(), env()), env())
          .ok());
  EXPECT_EQ(vorn_get_service_credential(app_dir(), "airtable", settings_env).value(),
            Json({{"token", "patLEGACY-1234"}}));
  EXPECT_TRUE(fs::exists(app_path("airtable-settings.json")));

  // A stored credential wins, even an empty one.
  ASSERT_TRUE(
      vorn_set_service_credential(app_dir(), "airtable", Json::object(), settings_env).ok());
  // The file still holds patLEGACY-1234 at this point, so an empty token shows that the empty
  // credential was used.
  EXPECT_EQ(read_airtable_settings(app_dir(), env())->token, "");
}

TEST_F(AirtableTest, UnreadableSettingsFailWithTheReadersText) {
  ASSERT_TRUE(vorn_set_service_credential(app_dir(), "airtable", nullptr, settings_env).ok());
  struct Case {
    std::string file;
    std::string error;
  };
  // Columns count from 1 and point at the offending character. In the first case the object fills
  // columns 1 to 13 and the stray x stands at 15. In the fourth, the second "token" key ends at
  // 20. The array case takes "a" as the token by position, so the text from column 6 on is
  // surplus.
  const Case cases[] = {
      {R"({"token":"a"} x)", "trailing characters at line 1 column 15"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"("patQUOTED")",
       "invalid type: string, expected struct AirtableSettings at line 1 column 11"},
      {R"({"token":"a","token":"b"})", "duplicate field `token` at line 1 column 20"},
      {R"(["a","b"])", "trailing characters at line 1 column 6"},
  };
  for (const auto& c : cases) {
    write_text(app_path("airtable-settings.json"), c.file);
    auto r = read_airtable_settings(app_dir(), env());
    ASSERT_FALSE(r.ok()) << c.file;
    EXPECT_EQ(r.message(), c.error) << c.file;
    // The same text must come out of the function that the commands use to obtain their token,
    // with nothing added.
    EXPECT_EQ(require_airtable_token(app_dir(), env()).message(), c.error);
  }
  EXPECT_EQ(airtable.request_count(), 0u);
}

TEST(AirtableEncoding, PercentEncodesEveryByteButTheUnreserved) {
  // Encoding works on bytes, so the two-byte character becomes two escapes. A percent sign is
  // itself escaped, turning "%41" into "%2541", which means input that already looks encoded is
  // not passed through as it is.
  const std::pair<std::string, std::string> cases[] = {
      {"tbl A/B", "tbl%20A%2FB"},
      {"a~b.c_d-e", "a~b.c_d-e"},
      {"{Status}='Done'", "%7BStatus%7D%3D%27Done%27"},
      {"\xC3\xBC", "%C3%BC"},
      {"%41", "%2541"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_encode_component(in), out);
}

// ---- The caller ----

TEST_F(AirtableTest, RejectionsEndAfterOneRequest) {
  struct Case {
    int status;
    std::string error;
  };
  const Case cases[] = {
      {401,
       "Airtable rejected the token (401). Check the Personal Access Token in Settings > "
       "Airtable is current."},
      {403,
       "Airtable denied access (403). The token needs the 'schema.bases:read' and "
       "'data.records:read' scopes, and this base must be listed in its access list."},
      {404, "Airtable returned 404 for " + airtable.base() +
                "/v0/app%2F1%20x%3F/tbl?pageSize=100. Check the base id (it starts with 'app'), "
                "and that the token has access to it."},
      {400, "Airtable request failed (400 Bad Request): {\"error\":\"INVALID\"}"},
  };
  for (const auto& c : cases) {
    // Clears the previous case's request, so the count of 1 below belongs to this case alone and
    // shows that none of these statuses is retried.
    airtable.reset();
    airtable.script("/v0/*", {FakeReply::json(R"({"error":"INVALID"})", c.status)});
    // The base id holds a slash, a blank and a question mark, which must stay inside one path
    // segment: "app/1 x?" is sent as app%2F1%20x%3F.
    EXPECT_EQ(vorn_airtable_get_records(app_dir(), "app/1 x?", "tbl", env()).message(), c.error);
    EXPECT_EQ(airtable.request_count(), 1u);
  }
  EXPECT_EQ(airtable.requests()[0].target, "/v0/app%2F1%20x%3F/tbl?pageSize=100");
  // The header carries the trimmed token although the stored one has blanks around it.
  EXPECT_EQ(airtable.requests()[0].header("Authorization"),
            std::optional<std::string>("Bearer patSECRET.0123456789"));
}

TEST_F(AirtableTest, RetryAfterIsWaitedExactlyThenThePacingDelay) {
  airtable.script("/v0/meta/bases", {FakeReply::text("", 429).with_header("Retry-After", "30"),
                                     FakeReply::text("", 429).with_header("Retry-After", "0"),
                                     FakeReply::json(R"({"bases":[]})")});
  EXPECT_EQ(vorn_airtable_test_connection(app_dir(), env()).value(), 0u);
  const auto sleeps = clock.sleeps();
  // Three requests each wait the 220 ms pacing delay, and two waits fall between them, which makes
  // five sleeps. Retry-After does not replace the pacing delay: the second request waits 30000 ms
  // and then 220.
  ASSERT_EQ(sleeps.size(), 5u);
  EXPECT_EQ(sleeps[0], milliseconds(220));
  EXPECT_EQ(sleeps[1], milliseconds(30000));
  EXPECT_EQ(sleeps[2], milliseconds(220));
  // A Retry-After of 0 counts as absent: the back-off of the second attempt.
  EXPECT_GE(sleeps[3], milliseconds(2000));
  // The back-off has a variable part, so the test accepts a range of 250 values instead of one
  // number.
  EXPECT_LE(sleeps[3], milliseconds(2249));
  EXPECT_EQ(sleeps[4], milliseconds(220));
}

TEST_F(AirtableTest, FiveServerErrorsEndWithTheAttemptsText) {
  // One scripted reply is enough, because the server repeats it for all five attempts.
  airtable.script("/v0/*", {FakeReply::text("busy", 503)});
  const std::string url = v0() + "/meta/bases/app1/tables";
  EXPECT_EQ(vorn_airtable_get_tables(app_dir(), "app1", env()).message(),
            "Airtable request failed after 5 attempts (HTTP 503 Service Unavailable): " + url);
  EXPECT_EQ(airtable.request_count(), 5u);
  EXPECT_EQ(clock.sleeps().size(), 10u);  // the delay and a back-off per attempt
}

TEST_F(AirtableTest, ReplyBodiesThatDoNotReadOrAreLong) {
  std::string long_body;
  // Builds 499 one-byte letters followed by 101 three-byte characters. The expected excerpt is the
  // 499 letters plus one whole character, so the cut falls after 500 characters (502 bytes here),
  // not after 500 bytes, and does not split a character.
  for (int i = 0; i < 600; ++i) long_body += i < 499 ? "x" : "\xE2\x82\xAC";
  airtable.script("/v0/meta/bases/long/tables", {FakeReply::text(long_body, 422)});
  EXPECT_EQ(vorn_airtable_get_tables(app_dir(), "long", env()).message(),
            "Airtable request failed (422 Unprocessable Entity): " + long_body.substr(0, 499) +
                "\xE2\x82\xAC");
  airtable.script("/v0/meta/bases/html/tables", {FakeReply::text("<html>", 200)});
  EXPECT_EQ(vorn_airtable_get_tables(app_dir(), "html", env()).message(),
            "Airtable sent a response we could not read: expected value at line 1 column 1");
  // A reply without the "tables" member reads as an empty listing, not as an error.
  airtable.script("/v0/meta/bases/none/tables", {FakeReply::json(R"({"other":[]})")});
  EXPECT_EQ(ids(vorn_airtable_get_tables(app_dir(), "none", env())), "");
  // Three commands and three requests: neither the 422 nor the body that failed to parse was tried
  // again.
  EXPECT_EQ(airtable.request_count(), 3u);
}

// ---- Paging ----

TEST_F(AirtableTest, PagesFollowTheOffsetOnTheFirstUrl) {
  // The second page has no "bases" but does carry an offset, so paging must go on. The third
  // page's offset is a number, not a string, and that ends the listing.
  airtable.script("/v0/meta/bases",
                  {FakeReply::json(R"({"bases":[{"id":"app1"}],"offset":"a/b+c"})"),
                   FakeReply::json(R"({"offset":"p3"})"),
                   FakeReply::json(R"({"bases":[{"id":"app2"}],"offset":7})")});
  EXPECT_EQ(ids(vorn_airtable_list_bases(app_dir(), env())), "app1,app2");
  const auto sent = airtable.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].target, "/v0/meta/bases");
  EXPECT_EQ(sent[1].target, "/v0/meta/bases?offset=a%2Fb%2Bc");
  // The new offset takes the place of the old one; the URL is built from the first one each time,
  // not from the previous page's.
  EXPECT_EQ(sent[2].target, "/v0/meta/bases?offset=p3");

  airtable.reset();
  airtable.script("/v0/app1/tbl1", {FakeReply::json(R"({"records":[{"id":"r1"}],"offset":"o2"})"),
                                    FakeReply::json(R"({"records":[{"id":"r2"}]})")});
  EXPECT_EQ(ids(vorn_airtable_get_records_scoped(app_dir(), "app1", "tbl1", "Grid view",
                                                 "{Status}='Done'", env())),
            "r1,r2");
  const std::string scoped =
      "/v0/app1/tbl1?pageSize=100&view=Grid%20view&filterByFormula=%7BStatus%7D%3D%27Done%27";
  EXPECT_EQ(airtable.requests()[0].target, scoped);
  // The first URL already has a query here, so the offset joins with "&", and the view and formula
  // are sent again with every page.
  EXPECT_EQ(airtable.requests()[1].target, scoped + "&offset=o2");

  // An empty view and formula, or none, give the plain records URL; blanks are sent.
  airtable.reset();
  airtable.script("/v0/app1/tbl1", {FakeReply::json(R"({"records":[]})")});
  ASSERT_TRUE(
      vorn_airtable_get_records_scoped(app_dir(), "app1", "tbl1", "", std::nullopt, env()).ok());
  ASSERT_TRUE(vorn_airtable_get_records_scoped(app_dir(), "app1", "tbl1", " ", "", env()).ok());
  EXPECT_EQ(airtable.requests()[0].target, "/v0/app1/tbl1?pageSize=100");
  // A single blank is a real view name and is sent as %20, while the empty formula next to it is
  // left out.
  EXPECT_EQ(airtable.requests()[1].target, "/v0/app1/tbl1?pageSize=100&view=%20");
}

TEST_F(AirtableTest, AFailedPageFailsTheWholeListing) {
  // Two good pages come before the failure. The caller must get the error, not the partial list of
  // "a" and "b".
  airtable.script("/v0/meta/bases", {FakeReply::json(R"({"bases":[{"id":"a"}],"offset":"2"})"),
                                     FakeReply::json(R"({"bases":[{"id":"b"}],"offset":"3"})"),
                                     FakeReply::text("", 403)});
  EXPECT_THAT(vorn_airtable_list_bases(app_dir(), env()).message(),
              ::testing::StartsWith("Airtable denied access (403)."));
}

// ---- Records ----

TEST_F(AirtableTest, CreateSendsTheFieldsWithTypecastAndAnswersTheFirstRecord) {
  airtable.script("/v0/app1/tbl1",
                  {FakeReply::json(R"({"records":[{"id":"rec1","fields":{"b":1}},{"id":"rec2"}]})"),
                   FakeReply::json(R"({"records":[]})")});
  auto created = vorn_airtable_create_record(app_dir(), "app1", "tbl1",
                                             Json{{"b", "x"}, {"a", {{"z", 1}, {"y", 2}}}}, env());
  ASSERT_TRUE(created.ok()) << created.message();
  // The reply holds two records; the first is the answer and rec2 is ignored.
  EXPECT_EQ(to_compact(*created), R"({"fields":{"b":1},"id":"rec1"})");
  const auto sent = airtable.requests().front();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.header("Content-Type"), std::optional<std::string>("application/json"));
  // Keys come out in sorted order, a before b and y before z, although the test wrote them the
  // other way round, so the whole body can be compared as text.
  EXPECT_EQ(sent.body, R"({"records":[{"fields":{"a":{"y":2,"z":1},"b":"x"}}],"typecast":true})");

  // The second scripted reply has an empty record list. A 200 without a record counts as a
  // failure, and null fields are sent on as null.
  EXPECT_EQ(vorn_airtable_create_record(app_dir(), "app1", "tbl1", nullptr, env()).message(),
            "Airtable did not return the created record");
  EXPECT_EQ(airtable.requests().back().body, R"({"records":[{"fields":null}],"typecast":true})");
}

TEST_F(AirtableTest, ACreateIsNotRepeatedWhenItMayHaveBeenApplied) {
  // A 502 may arrive after the record was already created, so repeating the POST could make a
  // duplicate. The reads in this suite do retry server errors.
  airtable.script("/v0/app1/tbl1", {FakeReply::text("oops", 502)});
  EXPECT_EQ(vorn_airtable_create_record(app_dir(), "app1", "tbl1", Json::object(), env()).message(),
            "Airtable request failed (502 Bad Gateway): oops");
  EXPECT_EQ(airtable.request_count(), 1u);

  // A rate limit means nothing was created: that one is tried again.
  airtable.reset();
  airtable.script("/v0/app1/tbl1", {FakeReply::text("", 429).with_header("Retry-After", "1"),
                                    FakeReply::json(R"({"records":[{"id":"rec9"}]})")});
  EXPECT_EQ(vorn_airtable_create_record(app_dir(), "app1", "tbl1", Json::object(), env())->at("id"),
            "rec9");
  EXPECT_EQ(airtable.request_count(), 2u);
}

TEST_F(AirtableTest, UnreachableServiceIsTriedFiveTimes) {
  // A changed copy of the environment points at a port where no server is expected to listen; the
  // clock is still the fixture's, so its sleeps are counted below.
  IntegrationEnv e = env();
  e.bases.airtable = std::string("http://127.0.0.1:1");
  // Nothing reached the service, so even a create is tried again.
  auto r = vorn_airtable_create_record(app_dir(), "app1", "tbl1", Json::object(), e);
  EXPECT_THAT(r.message(),
              ::testing::StartsWith("Airtable request failed after 5 attempts (could "
                                    "not connect: POST http://127.0.0.1:1/v0/app1/tbl1"));
  // The transport's own detail sits between the checked start and end and can differ by platform,
  // so it is not compared.
  EXPECT_THAT(r.message(), ::testing::EndsWith("): http://127.0.0.1:1/v0/app1/tbl1"));
  // Five pacing delays and five back-offs: a connection failure costs the same waits as a server
  // error.
  EXPECT_EQ(clock.sleeps().size(), 10u);
}

TEST_F(AirtableTest, UpdateAndGetOfOneRecord) {
  // The script names the decoded path, while the recorded target keeps the raw form. That is how a
  // record id with a slash can be matched here and still be checked as rec%2F1 below.
  airtable.script("/v0/app1/tbl1/rec/1", {FakeReply::json(R"({"id":"rec/1","fields":{"n":2}})")});
  auto updated =
      vorn_airtable_update_record(app_dir(), "app1", "tbl1", "rec/1", Json{{"n", 2}}, env());
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(airtable.requests()[0].method, "PATCH");
  EXPECT_EQ(airtable.requests()[0].target, "/v0/app1/tbl1/rec%2F1");
  EXPECT_EQ(airtable.requests()[0].body, R"({"fields":{"n":2},"typecast":true})");

  airtable.script("/v0/app1/tbl1/recGONE", {FakeReply::json(R"({"error":"NOT_FOUND"})", 404)});
  // For a single record, a 404 is a successful answer with the value null. Listing records treats
  // the same status as an error.
  EXPECT_EQ(vorn_airtable_get_record(app_dir(), "app1", "tbl1", "recGONE", env()).value(),
            Json(nullptr));
  EXPECT_EQ(airtable.requests().back().method, "GET");

  // Only a 404 reply is "not found": a failure whose text holds 404 stays a failure.
  airtable.script("/v0/app1/tbl1/rec404", {FakeReply::text("", 503)});
  auto failed = vorn_airtable_get_record(app_dir(), "app1", "tbl1", "rec404", env());
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.message(), ::testing::HasSubstr("/v0/app1/tbl1/rec404"));
  // Here "404" is in the reply body and the status is 403. Together with the 503 case above, it
  // shows that the decision rests on the status and not on a search of the text.
  airtable.script("/v0/app1/tbl1/recDENIED", {FakeReply::text("404", 403)});
  EXPECT_FALSE(vorn_airtable_get_record(app_dir(), "app1", "tbl1", "recDENIED", env()).ok());
}

TEST_F(AirtableTest, NoTokenSendsNothing) {
  // Blanks are accepted when saved but trim to nothing, so the commands treat the token as not
  // configured.
  set_token("   ");
  EXPECT_EQ(vorn_airtable_get_record(app_dir(), "a", "b", "c", env()).message(), kNoToken);
  EXPECT_EQ(vorn_airtable_create_record(app_dir(), "a", "b", Json::object(), env()).message(),
            kNoToken);
  EXPECT_EQ(vorn_airtable_test_connection(app_dir(), env()).message(), kNoToken);
  // Covers all three commands above: the token check has to come before any request, including the
  // POST of a create.
  EXPECT_EQ(airtable.request_count(), 0u);
}

}  // namespace
}  // namespace vorn::integrations::testing
