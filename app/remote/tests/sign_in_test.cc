// The token endpoint, PKCE, the id_token, the redirect listener and the whole sign-in against
// the fake identity platform.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "app/remote/tests/remote_fixture.h"

namespace vorn::remote {
namespace {

namespace fs = std::filesystem;
using testing::RemoteTest;

// ---- Encodings ----

TEST(Pkce, TheRfc7636Example) {
  // The challenge is the SHA-256 of the verifier in unpadded base64url; 32 bytes make 43
  // characters.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// Pins the form encoding, which differs from plain percent-encoding: a space becomes "+", "*"
// stays, "~" becomes %7E, and "é" is escaped as its two UTF-8 bytes.
TEST(FormEncoding, FieldsInOrderWithTheFormSerializersEscapes) {
  EXPECT_EQ(
      form_urlencode({{"client_id", "c"}, {"scope", std::string(kScope)}, {"x y", "a*b~é&="}}),
      "client_id=c&scope=openid+profile+offline_access+https%3A%2F%2Fgraph.microsoft.com%"
      "2FSites.ReadWrite.All&x+y=a*b%7E%C3%A9%26%3D");
  EXPECT_EQ(kScope.size(), 77u);
  // Decoding is lenient: the empty piece between "&&" is skipped, "c" without "=" gets an empty
  // value, a repeated name is kept in its place, and the broken escape %zz stays as it is.
  const FormFields decoded = form_urldecode("a=1&&b=x+y%21&c&a=2&d=%zz");
  EXPECT_EQ(decoded, (FormFields{{"a", "1"}, {"b", "x y!"}, {"c", ""}, {"a", "2"}, {"d", "%zz"}}));
}

// "YQ" is the letter "a": 12 bits, of which 8 are used and the last four are 0000. In "YR" those
// four are 0001, so a second spelling of the same byte is refused.
TEST(Base64Url, DecodingIsStrict) {
  EXPECT_EQ(base64_url_decode(base64_url_encode("any bytes \xff\x01")).value(),
            "any bytes \xff\x01");
  EXPECT_FALSE(base64_url_decode("YQ=="));  // padding
  EXPECT_FALSE(base64_url_decode("YR"));    // bits left over in the last character
  EXPECT_FALSE(base64_url_decode("Y"));     // a 6-bit remainder
  EXPECT_FALSE(base64_url_decode("a+b/"));  // the other alphabet
}

// Builds a token with a dummy signature. The claims are read from the middle part, and the decoder
// accepts it without checking the signature.
std::string jwt(std::string_view claims) {
  return base64_url_encode(R"({"alg":"none"})") + "." + base64_url_encode(claims) + ".sig";
}

// Only `sub` is required. A null `oid` counts as absent, and claims the program does not use, such
// as `aud`, are ignored.
TEST(IdToken, ClaimsAndTheirFailures) {
  auto full = decode_id_token_claims(
      jwt(R"({"oid":"o1","sub":"s1","name":"Ada","preferred_username":"ada@x","aud":"c"})"));
  ASSERT_TRUE(full) << full.message();
  EXPECT_EQ(full->oid, "o1");
  EXPECT_EQ(full->name, "Ada");
  auto sub_only = decode_id_token_claims(jwt(R"({"oid":null,"sub":"s1"})"));
  ASSERT_TRUE(sub_only);
  EXPECT_FALSE(sub_only->oid);
  EXPECT_FALSE(sub_only->name);

  EXPECT_EQ(decode_id_token_claims("no-dots").message(), "id_token was not a well-formed JWT");
  // There is a dot, so the token counts as well formed. Its empty payload decodes to nothing and
  // fails only as JSON. The next case fails one step earlier, at the padding.
  EXPECT_TRUE(
      decode_id_token_claims("head.").message().starts_with("Failed to parse id_token claims: "));
  EXPECT_TRUE(decode_id_token_claims("head.YQ==.sig")
                  .message()
                  .starts_with("Failed to decode id_token payload: "));
  EXPECT_TRUE(decode_id_token_claims(jwt(R"({"oid":"o1"})"))
                  .message()
                  .starts_with("Failed to parse id_token claims: missing field `sub`"));
  EXPECT_TRUE(decode_id_token_claims(jwt(R"({"sub":"a","sub":"b"})"))
                  .message()
                  .starts_with("Failed to parse id_token claims: duplicate field `sub`"));
}

// ---- The token endpoint ----

class TokenEndpoint : public RemoteTest {
 protected:
  // Calls the token endpoint directly, without context, store or token slot, so a test sees the
  // plain result of one request.
  Result<TokenResponse> refresh(const std::string& token) {
    return request_token(net::Client(), testing::kTenant,
                         {{"client_id", identity_->client_id()},
                          {"scope", std::string(kScope)},
                          {"refresh_token", token},
                          {"grant_type", "refresh_token"}});
  }
};

TEST_F(TokenEndpoint, AnswersAndRefusals) {
  struct Case {
    // The status and body are scripted for a single request, success included: 200 with a broken
    // body tests the parser.
    int status;
    std::string body;
    std::string expected;  // "ok" or the error text
  };
  // expires_in may be missing but must be a non-negative whole number. Only the exact code
  // "invalid_grant" gets the REAUTH_REQUIRED prefix, followed by the description or, without one,
  // the code itself. Everything else quotes the status and the body, and a status without a known
  // name, such as 460, says so.
  const std::vector<Case> cases = {
      {200, R"({"access_token":"a","scope":"s"})", "ok"},
      {200, "not json", "Failed to parse token response: "},
      {200, R"({"access_token":"a","expires_in":-1})", "Failed to parse token response: "},
      {200, R"({"access_token":"a","expires_in":1.5})", "Failed to parse token response: "},
      {400, R"({"error":"invalid_grant","error_description":"AADSTS1: gone"})",
       "REAUTH_REQUIRED:AADSTS1: gone"},
      {400, R"({"error":"invalid_grant"})", "REAUTH_REQUIRED:invalid_grant"},
      {400, R"({"error":"Invalid_Grant"})",
       R"(Microsoft identity platform returned 400 Bad Request: {"error":"Invalid_Grant"})"},
      {500, "<html>down</html>",
       "Microsoft identity platform returned 500 Internal Server Error: <html>down</html>"},
      {460, "", "Microsoft identity platform returned 460 <unknown status code>: "},
  };
  for (const Case& c : cases) {
    identity_->fail_next_token_request(c.status, c.body);
    auto got = refresh("r");
    const std::string text = got ? std::string("ok") : got.message();
    // Compared by prefix, because the parser's own wording follows the fixed part.
    EXPECT_TRUE(text.starts_with(c.expected)) << c.body << " -> " << text;
  }
}

// The result is of no interest, as the fake records the body either way. It is compared undecoded,
// so both the order of the fields and their escaping are fixed.
TEST_F(TokenEndpoint, TheRefreshGrantsFieldsInOrder) {
  (void)refresh("unknown");
  ASSERT_EQ(identity_->token_bodies().size(), 1u);
  EXPECT_EQ(identity_->token_bodies()[0],
            "client_id=" + identity_->client_id() +
                "&scope=openid+profile+offline_access+https%3A%2F%2Fgraph.microsoft.com%2FSites."
                "ReadWrite.All&refresh_token=unknown&grant_type=refresh_token");
}

TEST_F(TokenEndpoint, NoConnectionIsATransportFailure) {
  // Nothing is expected to listen on port 1, so the connection fails. The next fixture sets the
  // variable again.
  setenv(sharepoint::kIdentityBaseVariable, "http://127.0.0.1:1", 1);
  EXPECT_TRUE(refresh("r").message().starts_with("Token request failed: "));
}

// ---- The redirect listener ----

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    // Tests use this result to prove that a port was closed; otherwise the caller owns the
    // descriptor.
    return -1;
  }
  return fd;
}

// Sends a request, reads until the peer closes, and closes the descriptor itself. It therefore
// returns only when the listener ends the connection after answering. With -1 from a failed
// connect it returns an empty string, and the check on the answer fails. MSG_NOSIGNAL keeps a peer
// that has already hung up from killing the test with SIGPIPE.
std::string exchange(int fd, std::string_view request) {
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
    out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

// A listener waiting on a thread of its own, and its port (0 when none could be opened).
std::pair<std::uint16_t, std::future<Result<FormFields>>> wait_in_background(
    std::string state, std::chrono::milliseconds limit) {
  auto listener = SignInListener::open();
  if (!listener) return {std::uint16_t{0}, std::future<Result<FormFields>>()};
  // Read before the listener is moved into the thread. The port is already open at this point, so
  // a test may connect at once, even if the thread has not begun to wait.
  const std::uint16_t port = listener->port();
  return {port, std::async(std::launch::async, [l = std::move(*listener), state, limit]() mutable {
            return wait_for_sign_in_redirect(std::move(l), state, limit);
          })};
}

TEST(RedirectListener, AnswersTheFirstRequestAndCloses) {
  auto [port, waited] = wait_in_background("s1", std::chrono::seconds(10));
  ASSERT_NE(port, 0);
  // A spare connection that never speaks does not hold the redirect up; garbage gets 400.
  const int idle = connect_to(port);
  ASSERT_GE(idle, 0);
  EXPECT_TRUE(exchange(connect_to(port), "\x16\x03\x01 not http\r\n\r\n")
                  .starts_with("HTTP/1.1 400 Bad Request\r\n"));
  // The path does not matter, only the query. The first `state` is the one compared, so the later
  // s2 does no harm, and the pairs come back complete and in order. %2B decodes to "+", while a
  // bare "+" is a space.
  const std::string answer =
      exchange(connect_to(port),
               "GET /favicon.ico?state=s1&code=c%2B1&state=s2&error_description=a+b HTTP/1.1\r\n"
               "Host: localhost\r\n\r\n");
  auto pairs = waited.get();
  ::close(idle);
  ASSERT_TRUE(pairs) << pairs.message();
  EXPECT_EQ(*pairs,
            (FormFields{
                {"state", "s1"}, {"code", "c+1"}, {"state", "s2"}, {"error_description", "a b"}}));
  EXPECT_EQ(find_code_param(*pairs), "c+1");
  const std::string page =
      "<html><body><p>Signed in \xE2\x80\x94 you can close this tab and return to "
      "Vorn.</p></body></html>";
  // Counts bytes: the dash takes three in UTF-8.
  EXPECT_EQ(page.size(), 89u);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_NE(answer.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
  EXPECT_TRUE(answer.ends_with("\r\n\r\n" + page));
  EXPECT_LT(connect_to(port), 0);  // one request only: the port is closed
}

// The wait takes ownership of the listener, so the port is closed when it returns, after a timeout
// as after a success.
TEST(RedirectListener, TimesOutAndClosesThePort) {
  auto listener = SignInListener::open();
  ASSERT_TRUE(listener);
  const std::uint16_t port = listener->port();
  auto waited =
      wait_for_sign_in_redirect(std::move(*listener), "s", std::chrono::milliseconds(200));
  EXPECT_EQ(waited.message(), "Timed out waiting for sign-in to complete in the browser");
  EXPECT_LT(connect_to(port), 0);
}

TEST(RedirectListener, OversizedHeadIsRefusedAndTheWaitGoesOn) {
  auto [port, waited] = wait_in_background("t", std::chrono::seconds(10));
  ASSERT_NE(port, 0);
  // The request line alone is longer than 64 KiB. It gets a 400 and does not use up the sign-in:
  // the proper redirect after it is still accepted.
  const std::string big = "GET /?x=" + std::string(64 * 1024, 'a') + " HTTP/1.1\r\n\r\n";
  EXPECT_TRUE(exchange(connect_to(port), big).starts_with("HTTP/1.1 400"));
  (void)exchange(connect_to(port), "GET /?code=k&state=t HTTP/1.1\r\n\r\n");
  auto pairs = waited.get();
  ASSERT_TRUE(pairs) << pairs.message();
  EXPECT_EQ(find_code_param(*pairs), "k");
}

// The state must match exactly: a missing one, another one, a shorter "our" and a longer "oursx"
// are all refused. With two states the first decides, so "theirs" before "ours" is refused too.
// None of these requests ends the wait.
TEST(RedirectListener, ARequestWithAnotherStateIsRefusedAndTheWaitGoesOn) {
  auto [port, waited] = wait_in_background("ours", std::chrono::seconds(30));
  ASSERT_NE(port, 0);
  // What another local process sends to end the sign-in with a text of its own.
  for (const std::string target :
       {"/?error=access_denied&error_description=Your+account+was+locked",
        "/?state=theirs&error=access_denied", "/?state=our&code=c", "/?state=oursx&code=c",
        "/?error=x&state=theirs&state=ours"}) {
    const std::string answer =
        exchange(connect_to(port), "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << target << answer;
    EXPECT_THAT(answer, ::testing::HasSubstr("does not belong to the sign-in"));
  }
  // The error of the sign-in itself is taken, with its state.
  const std::string answer = exchange(
      connect_to(port),
      "GET /?error=access_denied&error_description=no&state=ours HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n"));
  auto pairs = waited.get();
  ASSERT_TRUE(pairs) << pairs.message();
  EXPECT_EQ(
      *pairs,
      (FormFields{{"error", "access_denied"}, {"error_description", "no"}, {"state", "ours"}}));
}

TEST(RedirectListener, IdleConnectionsAreClosedAndTheRedirectGetsIn) {
  auto [port, waited] = wait_in_background("s", std::chrono::seconds(60));
  ASSERT_NE(port, 0);
  // Every place taken by a connection that never sends a whole request: some silent, some
  // sending a byte now and then.
  std::vector<int> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(connect_to(port));
    ASSERT_GE(idle.back(), 0);
    // Every second connection sends the start of a request, so that both silent and unfinished
    // ones have to be cleared away.
    if (i % 2 == 0) ::send(idle.back(), "G", 1, MSG_NOSIGNAL);
  }
  // Timed from after the idle connections were made. The 40 seconds below are well under the 60 of
  // the wait, so getting in is due to idle connections being closed and not to the end of the
  // sign-in.
  const auto asked = std::chrono::steady_clock::now();
  const std::string answer =
      exchange(connect_to(port), "GET /?code=c&state=s HTTP/1.1\r\nHost: localhost\r\n\r\n");
  auto pairs = waited.get();
  ASSERT_TRUE(pairs) << pairs.message();
  EXPECT_EQ(find_code_param(*pairs), "c");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n"));
  // Well before the sign-in's own time limit.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(40));
  // The idle ones were closed (or find the listener gone).
  for (int fd : idle) {
    // A connection closed by the other side counts as readable, so poll returns 1. One that is
    // still open and silent would run out the ten seconds and return 0.
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 10000), 1);
    ::close(fd);
  }
}

// ---- The sign-in ----

using SignIn = RemoteTest;

// Follows a successful sign-in end to end: the returned account, the file on disk, the stored
// token, and the two requests the identity server received.
TEST_F(SignIn, ConnectsTheAccountAndKeepsTheSessionInTheStore) {
  const SharePointAccountInfo account = sign_in();
  EXPECT_EQ(account.account_id, "00000000-aaaa-bbbb-cccc-000000000001");
  EXPECT_EQ(account.display_name, "Ada Example");
  EXPECT_EQ(account.username, "ada@contoso.example");
  const std::string file = test_support::slurp(account_file_path(app()));
  // Compared byte for byte, including the indent, the order of the keys and the absent final
  // newline. The time is taken from the returned account because it differs on each run.
  EXPECT_EQ(file,
            "{\n  \"accountId\": \"00000000-aaaa-bbbb-cccc-000000000001\",\n"
            "  \"displayName\": \"Ada Example\",\n  \"username\": \"ada@contoso.example\",\n"
            "  \"connectedAt\": \"" +
                account.connected_at + "\"\n}");
  // The refresh token is in the store only, never in a file of the application directory.
  const auto live = identity_->live_refresh_tokens();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(load_refresh_token(*store_, account.account_id).value(), live[0]);
  for (const auto& entry : fs::recursive_directory_iterator(app())) {
    EXPECT_EQ(test_support::slurp(entry.path()).find(live[0]), std::string::npos);
  }

  // The authorize URL: nine parameters in order, the verifier matching the challenge.
  ASSERT_EQ(identity_->authorize_queries().size(), 1u);
  // The positions used below follow from the list of names: 2 is redirect_uri, 4 scope, 5 state, 6
  // code_challenge and 8 prompt. A new parameter in between shifts them.
  const FormFields query = form_urldecode(identity_->authorize_queries()[0]);
  std::vector<std::string> names;
  for (const auto& [n, v] : query) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"client_id", "response_type", "redirect_uri",
                                             "response_mode", "scope", "state", "code_challenge",
                                             "code_challenge_method", "prompt"}));
  EXPECT_TRUE(query[2].second.starts_with("http://localhost:"));
  EXPECT_EQ(query[4].second, kScope);
  // Unpadded base64url carries six bits per character, so 16 bytes take 22 characters and 32 bytes
  // take 43.
  EXPECT_EQ(query[5].second.size(), 22u);
  EXPECT_EQ(query[6].second.size(), 43u);
  EXPECT_EQ(query[8].second, "select_account");
  ASSERT_EQ(authorize_urls_.size(), 1u);
  EXPECT_TRUE(authorize_urls_[0].starts_with(
      identity_->base() + "/contoso.onmicrosoft.com/oauth2/v2.0/authorize?client_id="));
  // The code exchange names the same redirect URI and a verifier of 43 characters.
  const FormFields exchange = form_urldecode(identity_->token_bodies().at(0));
  EXPECT_EQ(exchange.at(3), (std::pair<std::string, std::string>{"redirect_uri", query[2].second}));
  EXPECT_EQ(exchange.at(5).first, "code_verifier");
  // Computes the challenge anew from the verifier sent in the exchange. It has to equal the one
  // sent earlier in the authorize URL, since that is what the server compares.
  EXPECT_EQ(pkce_challenge(exchange.at(5).second), query[6].second);
}

// Errors that come back with the sign-in's own state end it at once with their text. An answer
// with a foreign state must neither end it nor get its text shown.
TEST_F(SignIn, RedirectVerdicts) {
  struct Case {
    fakes::ScriptedRedirect script;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{std::nullopt, std::string("access_denied"), std::string("The user said no")},
       "Sign-in was not completed: access_denied The user said no"},
      {{std::nullopt, std::string("access_denied"), std::nullopt},
       "Sign-in was not completed: access_denied "},
  };
  configure();
  for (const Case& c : cases) {
    identity_->script_next_redirect(c.script);
    EXPECT_EQ(vorn_sharepoint_sign_in(*ctx_, app()).message(), c.expected);
  }
  // A redirect with another state is refused and the sign-in waits on, to its time limit.
  RemoteEnv env = make_env();
  // Kept short because this sign-in really waits its limit out. The second context shares the
  // fixture's store, servers and browser.
  env.sign_in_time_limit = std::chrono::milliseconds(1500);
  RemoteContext ctx(env);
  identity_->script_next_redirect(
      {std::string("forged"), std::string("access_denied"), std::string("Forged text")});
  EXPECT_EQ(vorn_sharepoint_sign_in(ctx, app()).message(),
            "Timed out waiting for sign-in to complete in the browser");
  // No attempt in this test produced a code, so the token endpoint was never asked.
  EXPECT_EQ(identity_->token_requests(), 0);
  EXPECT_FALSE(fs::exists(account_file_path(app())));
  EXPECT_EQ(store_->size(), 0u);
}

TEST_F(SignIn, MissingTokensAndConfiguration) {
  EXPECT_EQ(vorn_sharepoint_sign_in(*ctx_, app()).message(),
            "SharePoint sign-in is not configured: enter the Application (client) ID in Settings "
            "> SharePoint.");
  // The missing client id is noticed before a browser is opened.
  EXPECT_TRUE(authorize_urls_.empty());
  fakes::FakeIdentity::Options no_refresh;
  no_refresh.omit_refresh_token = true;
  // The replacement server has another address, so the variable has to be set again. It needs no
  // on_access_token callback, because the sign-in fails before the graph server is used.
  identity_ = std::make_unique<fakes::FakeIdentity>(no_refresh);
  setenv(sharepoint::kIdentityBaseVariable, identity_->base().c_str(), 1);
  configure();
  EXPECT_EQ(vorn_sharepoint_sign_in(*ctx_, app()).message(),
            "Microsoft did not return a refresh token \xE2\x80\x94 ensure offline_access is a "
            "granted scope");
}

TEST_F(SignIn, TimesOutWithThePortClosed) {
  configure();
  // The authorize URL is still recorded, but nobody follows it, as when the user ignores the
  // browser window.
  browser_plays_ = false;
  RemoteEnv env = make_env();
  env.sign_in_time_limit = std::chrono::milliseconds(300);
  RemoteContext ctx(env);
  EXPECT_EQ(vorn_sharepoint_sign_in(ctx, app()).message(),
            "Timed out waiting for sign-in to complete in the browser");
  ASSERT_EQ(authorize_urls_.size(), 1u);
  const FormFields query =
      form_urldecode(authorize_urls_[0].substr(authorize_urls_[0].find('?') + 1));
  const std::string redirect = query.at(2).second;
  // The port is the number after the last colon of the redirect URI. It is the only trace of the
  // listener that a test can see from outside.
  const auto port = static_cast<std::uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
  EXPECT_LT(connect_to(port), 0);
}

// The store fails only after the browser part and the token exchange have succeeded. Even that
// late, no account file may appear, or the program would show an account whose session it does not
// have.
TEST_F(SignIn, WithoutASecretServiceNothingIsWritten) {
  store_->set_reachable(false);
  configure();
  auto account = vorn_sharepoint_sign_in(*ctx_, app());
  EXPECT_EQ(account.message(), "Couldn't access platform secure storage: not reachable");
  EXPECT_FALSE(fs::exists(account_file_path(app())));
  // Only the configuration went to disk.
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(app())) {
    files.push_back(entry.path().filename().string());
  }
  // The exact list also catches temporary or partly written files.
  EXPECT_EQ(files, std::vector<std::string>{"sharepoint-config.json"});
}

}  // namespace
}  // namespace vorn::remote
