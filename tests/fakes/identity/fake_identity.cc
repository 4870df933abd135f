// The fake identity platform: authorize redirects with one-time codes bound to their PKCE
// challenge, and a token endpoint for the code and refresh grants.
#include "tests/fakes/identity/fake_identity.h"

#include <httplib.h>
#include <openssl/sha.h>

#include <atomic>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "fmt/format.h"
#include "nlohmann/json.hpp"

namespace vorn::fakes {

using Json = nlohmann::json;

namespace {

// Unpadded base64url as PKCE and JWTs use it: bits collect in acc and leave six at a time from the
// top. Old bits shift out of the 32-bit accumulator harmlessly, because the 0x3F mask reads only
// the newest ones.
std::string base64_url(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : bytes) {
    acc = (acc << 8) | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(acc >> bits) & 0x3F];
    }
  }
  // One or two leftover bytes leave 2 or 4 bits, padded with zeros on the right. For "f" (0x66)
  // the loop emits 25, "Z", and the remaining bits 10 become 100000, 32, "g", giving "Zg" with no
  // "=".
  if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 0x3F];
  return out;
}

// The S256 transform hashes the verifier and encodes the raw 32 digest bytes, not their hex text,
// so the result has 43 characters.
std::string s256(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64_url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string url_encode(std::string_view text) {
  std::string out;
  for (char ch : text) {
    // std::isalnum is undefined for negative values, so bytes above 0x7F must become unsigned
    // first. Each byte is escaped by itself: a space gives "%20".
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += fmt::format("%{:02X}", static_cast<unsigned>(c));
    }
  }
  return out;
}

bool loopback_redirect(const std::string& uri) {
  static const std::regex kLoopback(R"(^http://(localhost|127\.0\.0\.1)(:[0-9]+)?(/.*)?$)");
  return std::regex_match(uri, kLoopback);
}

// What authorize() must remember so that token() can check the later code exchange against it.
struct PendingCode {
  std::string client_id;
  std::string redirect_uri;
  std::string challenge;
};

}  // namespace

// The server's handlers and the test's thread both work on this state. The lock guards the
// recordings, codes, refresh tokens, one-shot scripts and counter; the two atomics are read
// without it.
struct FakeIdentity::State {
  Options options;
  mutable std::mutex lock;
  std::vector<std::string> authorize_queries;
  std::vector<std::string> token_bodies;
  // Keyed by grant_type exactly as sent, so a request without one counts under the empty string.
  std::map<std::string, int> token_requests;
  std::map<std::string, PendingCode> codes;
  std::map<std::string, bool> refresh_tokens;  // token -> still valid
  std::optional<ScriptedRedirect> next_redirect;
  std::optional<std::pair<int, std::string>> next_token_failure;
  std::optional<bool> next_token_endless;  // chunked or plain
  std::atomic<bool> stopping{false};
  std::atomic<long long> token_latency_ms{0};
  std::uint64_t counter = 1;

  httplib::Server server;
  int port = 0;
  std::thread thread;

  // Callers hold the lock, since the counter is shared by all prefixes and keeps values unique
  // whatever the random suffix is. A first sign-in yields "code-1-…", "access-2-…" and
  // "refresh-3-…".
  std::string next_value(std::string_view prefix) {
    return fmt::format("{}-{}-{:08x}", prefix, counter++, static_cast<unsigned>(std::rand()));
  }

  std::string id_token() const {
    Json claims = Json::object();
    if (options.claims.oid) claims["oid"] = *options.claims.oid;
    claims["sub"] = options.claims.sub;
    if (options.claims.name) claims["name"] = *options.claims.name;
    if (options.claims.preferred_username) {
      claims["preferred_username"] = *options.claims.preferred_username;
    }
    claims["aud"] = options.client_id;
    // The signature part is empty, matching "alg":"none", but its dot stays so that the token
    // still splits into three parts.
    return base64_url(R"({"alg":"none","typ":"JWT"})") + "." + base64_url(claims.dump()) + ".";
  }

  // Mints a token pair (under the lock); the access token is announced after the lock is gone.
  Json issue(bool with_id_token, std::string& access, std::uint64_t& lifetime) {
    access = next_value("access");
    lifetime = options.expires_in;
    Json out{{"token_type", "Bearer"},
             {"scope", "openid profile offline_access Sites.ReadWrite.All"},
             {"expires_in", lifetime},
             {"access_token", access}};
    // Omitting the refresh token applies to the code exchange alone; a refresh passes
    // with_id_token as false and so gets a replacement token regardless of the option.
    if (!(with_id_token && options.omit_refresh_token)) {
      const std::string refresh = next_value("refresh");
      refresh_tokens[refresh] = true;
      out["refresh_token"] = refresh;
    }
    if (with_id_token && !options.omit_id_token) out["id_token"] = id_token();
    return out;
  }

  static void refuse(httplib::Response& res, std::string_view description) {
    res.status = 400;
    res.set_content(Json{{"error", "invalid_grant"}, {"error_description", description}}.dump(),
                    "application/json");
  }

  void authorize(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard guard(lock);
    // Without a "?" find() returns npos, and npos + 1 wraps to 0, so the whole target is recorded.
    // Recording comes before validation, so rejected requests show up too.
    const std::string raw_query = req.target.substr(req.target.find('?') + 1);
    authorize_queries.push_back(raw_query);
    const std::string redirect_uri = req.get_param_value("redirect_uri");
    if (req.get_param_value("client_id") != options.client_id ||
        req.get_param_value("response_type") != "code" || !loopback_redirect(redirect_uri) ||
        req.get_param_value("code_challenge_method") != "S256" ||
        req.get_param_value("code_challenge").empty()) {
      res.status = 400;
      res.set_content("bad authorize request", "text/plain");
      return;
    }
    std::string location = redirect_uri + "/?";
    // The script is taken and cleared together, so it shapes one redirect. A request rejected by
    // the checks above returns earlier and leaves it armed.
    ScriptedRedirect script = next_redirect.value_or(ScriptedRedirect{});
    next_redirect.reset();
    if (script.error) {
      location += "error=" + url_encode(*script.error);
      if (script.error_description) {
        location += "&error_description=" + url_encode(*script.error_description);
      }
    } else {
      // A code is minted only on the success path; a scripted error leaves nothing that could be
      // redeemed.
      const std::string code = next_value("code");
      codes[code] =
          PendingCode{options.client_id, redirect_uri, req.get_param_value("code_challenge")};
      location += "code=" + url_encode(code);
    }
    // Both outcomes carry a state. A scripted one wins even when it is an empty string, because
    // value_or tests for presence, not content.
    location += "&state=" + url_encode(script.state.value_or(req.get_param_value("state")));
    res.status = 302;
    res.set_header("Location", location);
  }

  void answer_endlessly(bool chunked, httplib::Response& res) {
    // The provider runs after this function has returned, so the 64 KiB block is shared with the
    // lambda rather than kept on the stack. Spaces are legal JSON whitespace, so a reader gets no
    // syntax error to stop at.
    auto piece = std::make_shared<const std::string>(std::size_t{64} << 10, ' ');
    auto provider = [this, piece](std::size_t, httplib::DataSink& sink) {
      // Returning false is the only way out: either stop() has set the flag or the client no
      // longer takes data.
      return !stopping.load() && sink.write(piece->data(), piece->size());
    };
    if (chunked) {
      res.set_chunked_content_provider("application/json", provider);
    } else {
      res.set_content_provider("application/json", provider);
    }
  }

  void token(const httplib::Request& req, httplib::Response& res) {
    // Sleeping before the lock is taken keeps a slow token request from blocking the accessors and
    // other requests. Scripted answers are delayed as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(token_latency_ms.load()));
    std::string access;
    std::uint64_t lifetime = 0;
    {
      std::lock_guard guard(lock);
      const std::string grant = req.get_param_value("grant_type");
      token_bodies.push_back(req.body);
      ++token_requests[grant];
      // The endless answer is tested first; if a failure is scripted too, that one stays armed for
      // the following request. Both come after the recording, so they are counted.
      if (next_token_endless) {
        answer_endlessly(*next_token_endless, res);
        next_token_endless.reset();
        return;
      }
      if (next_token_failure) {
        res.status = next_token_failure->first;
        res.set_content(next_token_failure->second, "text/html");
        next_token_failure.reset();
        return;
      }
      if (req.get_param_value("client_id") != options.client_id) {
        res.status = 400;
        res.set_content(Json{{"error", "unauthorized_client"}}.dump(), "application/json");
        return;
      }
      Json answer;
      if (grant == "authorization_code") {
        auto it = codes.find(req.get_param_value("code"));
        if (it == codes.end()) return refuse(res, "AADSTS70008: The code was already used.");
        // Copied because erase() invalidates the iterator. The code is erased before the checks,
        // so an attempt with a wrong verifier or redirect URI uses it up, and a corrected retry
        // gets "invalid_grant".
        const PendingCode pending = it->second;
        codes.erase(it);
        if (pending.redirect_uri != req.get_param_value("redirect_uri")) {
          return refuse(res, "AADSTS50011: The redirect URI does not match.");
        }
        if (s256(req.get_param_value("code_verifier")) != pending.challenge) {
          return refuse(res, "AADSTS501481: The code verifier does not match the challenge.");
        }
        answer = issue(true, access, lifetime);
      } else if (grant == "refresh_token") {
        auto it = refresh_tokens.find(req.get_param_value("refresh_token"));
        // Used and revoked tokens stay in the map as false, and they get the same answer as
        // unknown ones.
        if (it == refresh_tokens.end() || !it->second) {
          return refuse(res, "AADSTS700082: The refresh token has expired due to inactivity.");
        }
        it->second = false;  // rotated: a refresh token serves once
        answer = issue(false, access, lifetime);
      } else {
        res.status = 400;
        res.set_content(Json{{"error", "unsupported_grant_type"}}.dump(), "application/json");
        return;
      }
      res.set_content(answer.dump(), "application/json");
    }
    // Runs without the lock, so the callback may call this fake's accessors without deadlock. It
    // also runs before the handler returns and the response is sent, so the receiver knows the
    // token before the client can use it. Refused requests have returned earlier and never get
    // here.
    if (options.on_access_token) {
      options.on_access_token(access, std::chrono::seconds(lifetime));
    }
  }

  void start() {
    auto route = [this](const httplib::Request& req, httplib::Response& res) {
      const std::string& path = req.path;
      // Matching on the suffix lets any tenant segment in front of it work.
      if (req.method == "GET" && path.ends_with("/oauth2/v2.0/authorize"))
        return authorize(req, res);
      if (req.method == "POST" && path.ends_with("/oauth2/v2.0/token")) return token(req, res);
      if (options.extra) {
        const auto q = req.target.find('?');
        const std::string query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
        // Called without the lock, possibly from several server threads at once; an empty optional
        // falls through to the 404.
        if (auto answer = options.extra(req.method, path, query, req.body)) {
          res.status = answer->first;
          res.set_content(answer->second, "application/octet-stream");
          return;
        }
      }
      res.status = 404;
    };
    server.Get(".*", route);
    server.Post(".*", route);
    server.Put(".*", route);
    // Raises the request body limit to 2^31 bytes, 2 GiB.
    server.set_payload_max_length(std::size_t{1} << 31);
    // Binding happens before the thread starts, so the port is already known when the constructor
    // returns.
    port = server.bind_to_any_port("127.0.0.1");
    // listen_after_bind() blocks, hence the separate thread. The wait that follows ensures the
    // server is running before anyone connects or calls stop().
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void stop() {
    // The flag must be set before the join: an endless answer would otherwise keep its worker busy
    // and the listening thread would not finish.
    stopping = true;
    server.stop();
    if (thread.joinable()) thread.join();
  }
};

FakeIdentity::FakeIdentity() : FakeIdentity(Options{}) {}

FakeIdentity::FakeIdentity(Options options) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
  // Set before start(), so even the first request sees the configured delay.
  state_->token_latency_ms = state_->options.token_latency.count();
  state_->start();
}

// The thread uses the state, so it has to be joined before state_ is destroyed.
FakeIdentity::~FakeIdentity() { state_->stop(); }

std::string FakeIdentity::base() const { return fmt::format("http://127.0.0.1:{}", state_->port); }
const std::string& FakeIdentity::client_id() const { return state_->options.client_id; }

std::vector<std::string> FakeIdentity::authorize_queries() const {
  std::lock_guard guard(state_->lock);
  return state_->authorize_queries;
}

int FakeIdentity::token_requests() const {
  std::lock_guard guard(state_->lock);
  int n = 0;
  for (const auto& [grant, count] : state_->token_requests) n += count;
  return n;
}

int FakeIdentity::token_requests(const std::string& grant_type) const {
  std::lock_guard guard(state_->lock);
  auto it = state_->token_requests.find(grant_type);
  return it == state_->token_requests.end() ? 0 : it->second;
}

std::vector<std::string> FakeIdentity::token_bodies() const {
  std::lock_guard guard(state_->lock);
  return state_->token_bodies;
}

// Listed in the map's text order, not by age: "refresh-10-…" comes before "refresh-3-…".
std::vector<std::string> FakeIdentity::live_refresh_tokens() const {
  std::lock_guard guard(state_->lock);
  std::vector<std::string> out;
  for (const auto& [token, valid] : state_->refresh_tokens) {
    if (valid) out.push_back(token);
  }
  return out;
}

void FakeIdentity::revoke_refresh_tokens() {
  std::lock_guard guard(state_->lock);
  // Only tokens present now are marked; pending codes remain redeemable, and tokens issued later
  // start out valid.
  for (auto& [token, valid] : state_->refresh_tokens) valid = false;
}

// There is a single slot, so a second call before the next authorize request replaces the first
// script.
void FakeIdentity::script_next_redirect(ScriptedRedirect redirect) {
  std::lock_guard guard(state_->lock);
  state_->next_redirect = std::move(redirect);
}

// Affects tokens issued from now on; lifetimes already announced do not change.
void FakeIdentity::set_expires_in(std::uint64_t seconds) {
  std::lock_guard guard(state_->lock);
  state_->options.expires_in = seconds;
}

void FakeIdentity::set_token_latency(std::chrono::milliseconds latency) {
  // Atomic, so no lock is needed; a request already sleeping keeps the delay it read.
  state_->token_latency_ms = latency.count();
}

void FakeIdentity::answer_next_token_request_endlessly(bool chunked) {
  std::lock_guard guard(state_->lock);
  // Passing false still arms the slot: a present false means a plain body, while an empty optional
  // means no script.
  state_->next_token_endless = chunked;
}

void FakeIdentity::fail_next_token_request(int status, std::string body) {
  std::lock_guard guard(state_->lock);
  state_->next_token_failure = std::make_pair(status, std::move(body));
}

}  // namespace vorn::fakes
