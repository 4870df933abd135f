// The SharePoint service against a busy, broken or hostile Graph: retried 429 and 503 answers,
// refused tokens, endless paging, bodies that never end, and the answer of a replaced upload.
#include <gtest/gtest.h>

#include "fmt/format.h"
#include "services/sharepoint/tests/fixture.h"

namespace vorn::sharepoint {
namespace {

using fakes::Fault;
using fakes::Paging;
using std::chrono::milliseconds;
using std::chrono::seconds;
using storage::ErrorKind;
using testing::pattern;

class SharePointHostile : public testing::SharePoint {
 protected:
  // A backend whose waits between attempts are recorded, not slept.
  std::shared_ptr<SharepointBackend> recorded(std::map<std::string, std::string> options = {}) {
    auto b = backend(std::move(options));
    b->core()->pause = [this](milliseconds w) { waits_.push_back(w); };
    return b;
  }
  std::vector<milliseconds> waits_;
};

TEST_F(SharePointHostile, BusyAnswersAreTriedAgainAfterTheWaitTheyAskFor) {
  fake().put_file("a.md", "# A");
  storage::Operator o(recorded());
  ASSERT_TRUE(o.stat("/"));  // the share is resolved
  fake().add_fault(Fault{"GetItem", 429, "slow", {{"Retry-After", "2"}}});
  fake().add_fault(Fault{"GetItem", 503, "down", {{"Retry-After", "999999999"}}});
  fake().add_fault(Fault{"GetItem", 503, "down"});
  auto stat = o.stat("a.md");
  ASSERT_TRUE(stat) << stat.error().to_string();
  EXPECT_EQ(fake().log_of("GetItem").size(), 1u + 4u);
  // As asked, capped at a minute, and the back-off of the third retry when nothing was asked.
  ASSERT_EQ(waits_.size(), 3u);
  EXPECT_EQ(waits_[0], seconds(2));
  EXPECT_EQ(waits_[1], seconds(60));
  EXPECT_GE(waits_[2], milliseconds(4000));
  EXPECT_LE(waits_[2], milliseconds(4249));

  // Content and uploads go the same road; an upload sends its whole body again.
  waits_.clear();
  fake().add_fault(Fault{"DownloadContent", 503, "down", {{"Retry-After", "1"}}});
  EXPECT_EQ(o.read("a.md")->to_string(), "# A");
  fake().add_fault(Fault{"UploadContent", 429, "slow", {{"Retry-After", "1"}}});
  ASSERT_TRUE(o.write("b.md", storage::Buffer(std::string("bee"))));
  EXPECT_EQ(fake().file("b.md").value_or(""), "bee");
  const std::string big = pattern(4'194'305, 4);
  fake().add_fault(Fault{"UploadFragment", 503, "down", {{"Retry-After", "1"}}});
  ASSERT_TRUE(o.write("big.bin", storage::Buffer(big)));
  EXPECT_TRUE(fake().file("big.bin") == big);
  EXPECT_EQ(waits_, std::vector<milliseconds>(3, seconds(1)));
}

// A 401 on a token held since the operator was built: renewed once through the caller, then
// the request goes again; a renewal that fails, or a second 401, ends it.
TEST_F(SharePointHostile, ARefusedTokenIsRenewedOnceAndTheRequestSentAgain) {
  fake().put_file("a.md", "# A");
  int renewals = 0;
  std::string refused_seen;
  std::string next = "renewed-1";
  auto config = SharepointServiceConfig::from_options(
      {{"folder_url", fake().folder_url()}, {"access_token", "held-token"}});
  fake().accept_token("held-token");
  config.renew_access_token = [&](const std::string& refused) -> storage::Result<std::string> {
    ++renewals;
    refused_seen = refused;
    if (next.empty()) {
      return storage::Error(storage::ErrorKind::kPermissionDenied, "sign in again");
    }
    fake().accept_token(next);
    return next;
  };
  auto o = build_operator(config);
  ASSERT_TRUE(o);
  ASSERT_TRUE(o->stat("a.md"));
  fake().refuse_held_tokens();
  auto read = o->read("a.md");
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(read->to_string(), "# A");
  EXPECT_EQ(renewals, 1);
  EXPECT_EQ(refused_seen, "held-token");
  EXPECT_EQ(fake().log_of("DownloadContent").back().header("Authorization"), "Bearer renewed-1");
  // The renewed token serves the next requests without a renewal.
  ASSERT_TRUE(o->stat("a.md"));
  EXPECT_EQ(renewals, 1);

  fake().refuse_held_tokens();
  next.clear();
  auto failed = o->stat("a.md");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "sign in again");
  EXPECT_EQ(renewals, 2);

  // Without a way to renew, the 401 is the answer.
  storage::Operator plain = op();
  fake().refuse_held_tokens();
  auto refused = plain.stat("a.md");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().to_string().find("status: 401"), std::string::npos);
}

TEST_F(SharePointHostile, EndlessAndCircularPagingStop) {
  fake().put_file("docs/a.md", "a");
  storage::Operator o = op();
  storage::ListOptions one;
  one.limit = 1;
  fake().set_paging(Paging::kCircular);
  auto circular = o.list("docs/", one);
  ASSERT_FALSE(circular);
  EXPECT_NE(circular.error().message().find("sent a page that it had sent before"),
            std::string::npos)
      << circular.error().to_string();
  EXPECT_EQ(fake().log_of("ListChildren").size(), 2u);

  fake().clear_log();
  fake().set_paging(Paging::kEndless);
  auto endless = o.list("docs/", one);
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().message(),
            "SharePoint kept sending more pages: the listing stopped after 10000 pages");
  EXPECT_EQ(fake().log_of("ListChildren").size(), 10'000u);
}

TEST_F(SharePointHostile, BodiesThatNeverEndStop) {
  fake().put_file("a.md", "# A");
  auto b = backend();
  b->core()->content_limit = 8 << 20;
  storage::Operator o(b);
  for (auto form : {Fault::Endless::kPlain, Fault::Endless::kChunked}) {
    SCOPED_TRACE(static_cast<int>(form));
    Fault endless{"DownloadContent"};
    endless.endless = form;
    fake().add_fault(endless);
    auto read = o.read("a.md");
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().to_string().find("the download is larger than 8388608 bytes"),
              std::string::npos)
        << read.error().to_string();

    // A JSON reply stops at 16 MiB.
    Fault listing{"GetItem"};
    listing.endless = form;
    fake().add_fault(listing);
    auto stat = o.stat("a.md");
    ASSERT_FALSE(stat);
    EXPECT_NE(stat.error().to_string().find("the response is too large"), std::string::npos)
        << stat.error().to_string();
  }
}

TEST_F(SharePointHostile, ErrorBodiesShowTheirFirstFiveHundredCharacters) {
  storage::Operator o = op();
  fake().add_fault(Fault{"ResolveShare", 500, std::string(200'000, 'z')});
  auto stat = o.stat("/");
  ASSERT_FALSE(stat);
  EXPECT_EQ(stat.error().message(), std::string(500, 'z'));
}

// A replaced file's last fragment may be answered 200: the stored item's ETag is kept.
TEST_F(SharePointHostile, TheLastFragmentAnswered200KeepsTheETag) {
  storage::Operator o = op();
  const std::string first = pattern(4'194'305, 1);
  ASSERT_TRUE(o.write("book.vorn", storage::Buffer(first)));
  fake().answer_replacing_uploads_with_200(true);
  auto replaced = o.write("book.vorn", storage::Buffer(pattern(4'194'305, 2)));
  ASSERT_TRUE(replaced) << replaced.error().to_string();
  EXPECT_EQ(replaced->etag.value_or(""), fake().etag("book.vorn"));
  EXPECT_FALSE(fake().etag("book.vorn").empty());
}

}  // namespace
}  // namespace vorn::sharepoint
