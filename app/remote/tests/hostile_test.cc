// The remote commands against a busy, broken or hostile Graph and identity platform: retried 429
// and 503 answers, a refused held token, a revoked session under concurrent commands, endless
// paging and downloads that never end.
#include <future>

#include "app/remote/tests/remote_fixture.h"

namespace vorn::remote {
namespace {

using fakes::Fault;
using fakes::Paging;
using testing::RemoteTest;

class RemoteHostile : public RemoteTest {
 protected:
  RemoteHostile() {
    RemoteEnv env = make_env();
    env.content_limit = 4 << 20;
    ctx_ = std::make_unique<RemoteContext>(std::move(env));
  }

  // `count` calls of `command` at once, each on its own thread.
  template <class Command>
  std::vector<std::string> all_at_once(int count, Command command) {
    std::vector<std::future<std::string>> calls;
    for (int i = 0; i < count; ++i) calls.push_back(std::async(std::launch::async, command));
    std::vector<std::string> out;
    for (auto& call : calls) out.push_back(call.get());
    return out;
  }
};

TEST_F(RemoteHostile, BusyAnswersAreWaitedOutAndTriedAgain) {
  sign_in();
  graph_.put_file("a.md", "# A");
  graph_.add_fault(Fault{"ListChildren", 429, "slow", {{"Retry-After", "1"}}});
  graph_.add_fault(Fault{"DownloadContent", 503, "down", {{"Retry-After", "1"}}});
  auto items = vorn_remote_list_items(*ctx_, app(), library(), "");
  ASSERT_TRUE(items) << items.message();
  EXPECT_EQ(items->size(), 1u);
  EXPECT_EQ(graph_.log_of("ListChildren").size(), 2u);
  EXPECT_EQ(vorn_remote_read_note(*ctx_, app(), library(), "a.md").value(), "# A");
}

// A token that Graph refuses before its stated expiry is renewed once; the commands under way
// share that one renewal and all succeed.
TEST_F(RemoteHostile, ARefusedHeldTokenIsRenewedOnceForEveryCaller) {
  sign_in();
  graph_.put_file("a.md", "# A");
  ASSERT_TRUE(vorn_remote_list_items(*ctx_, app(), library(), ""));
  const int before = identity_->token_requests();
  graph_.refuse_held_tokens();
  identity_->set_token_latency(std::chrono::milliseconds(200));
  const auto texts = all_at_once(10, [&] {
    auto r = vorn_remote_read_note(*ctx_, app(), library(), "a.md");
    return r ? *r : "error: " + r.message();
  });
  for (const std::string& text : texts) EXPECT_EQ(text, "# A");
  EXPECT_EQ(identity_->token_requests(), before + 1);
}

// A session the identity platform revoked: every command under way, and every later one until
// the next sign-in, gives the same text.
TEST_F(RemoteHostile, ARevokedSessionGivesConcurrentCommandsOneText) {
  sign_in();
  identity_->revoke_refresh_tokens();
  const auto texts = all_at_once(
      20, [&] { return vorn_remote_list_items(*ctx_, app(), library(), "").message(); });
  for (const std::string& text : texts) {
    EXPECT_TRUE(text.starts_with("Your Microsoft sign-in has expired and needs to be renewed: "))
        << text;
    EXPECT_EQ(text, texts.front());
  }
  EXPECT_EQ(vorn_remote_read_note(*ctx_, app(), library(), "a.md").message(), texts.front());
}

TEST_F(RemoteHostile, EndlessPagingStops) {
  sign_in();
  graph_.put_file("a.md", "a");
  graph_.set_paging(Paging::kCircular);
  const std::string text = vorn_remote_list_items(*ctx_, app(), library(), "").message();
  EXPECT_NE(text.find("SharePoint sent a page that it had sent before"), std::string::npos) << text;
}

TEST_F(RemoteHostile, DownloadsThatNeverEndStop) {
  sign_in();
  graph_.put_file("a.md", "# A");
  graph_.put_file(".vorn/participants.json", "{}");
  for (auto form : {Fault::Endless::kPlain, Fault::Endless::kChunked}) {
    Fault endless{"DownloadContent"};
    endless.endless = form;
    endless.times = 3;
    graph_.add_fault(endless);
    for (const std::string& text :
         {vorn_remote_read_note(*ctx_, app(), library(), "a.md").message(),
          vorn_remote_read_bytes(*ctx_, app(), library(), "a.md").message(),
          vorn_remote_read_library_metadata(*ctx_, app(), library(), "participants.json")
              .message()}) {
      EXPECT_NE(text.find("the download is larger than 4194304 bytes"), std::string::npos) << text;
      EXPECT_TRUE(text.starts_with("Unexpected (permanent) at read")) << text;
    }
  }
  // A well-behaved download still arrives whole.
  EXPECT_EQ(vorn_remote_read_note(*ctx_, app(), library(), "a.md").value(), "# A");
}

// A token endpoint that never stops answering: the refresh fails, the session stays.
TEST_F(RemoteHostile, AnEndlessTokenAnswerFailsTheRefreshOnly) {
  sign_in();
  for (bool chunked : {false, true}) {
    identity_->answer_next_token_request_endlessly(chunked);
    const std::string text = open_remote_operator(*ctx_, app(), library()).message();
    EXPECT_TRUE(text.starts_with("Token request failed: the response is too large: POST ")) << text;
    EXPECT_TRUE(text.ends_with("/oauth2/v2.0/token: more than 16 MiB")) << text;
  }
  EXPECT_TRUE(open_remote_operator(*ctx_, app(), library()));
}

}  // namespace
}  // namespace vorn::remote
