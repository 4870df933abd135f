// A fake of the Microsoft identity platform for the sign-in and the token refresh of the remote
// libraries, on 127.0.0.1 with a port picked by the system:
//
// - GET /{tenant}/oauth2/v2.0/authorize: checks the request (client, response type, loopback
//   redirect URI, S256 challenge), remembers its query and answers 302 to the redirect URI with a
//   one-time code and the state, as a browser in which the user signed in would see;
// - POST /{tenant}/oauth2/v2.0/token: the authorization-code grant (verifier checked against the
//   challenge, redirect URI and client compared) and the refresh grant (refresh tokens rotate);
//   an unknown, used or revoked grant is refused with "invalid_grant".
//
// Access tokens it issues are handed to `on_access_token`, so a fake Graph server can accept
// them. Redirects and refusals can be scripted; every token request is counted.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn::fakes {

struct IdentityClaims {
  std::optional<std::string> oid = std::string("00000000-aaaa-bbbb-cccc-000000000001");
  std::string sub = "sub-1";
  std::optional<std::string> name = std::string("Ada Example");
  std::optional<std::string> preferred_username = std::string("ada@contoso.example");
};

// What the next authorize request answers instead of a good redirect.
struct ScriptedRedirect {
  std::optional<std::string> state;  // this state in place of the one asked for
  std::optional<std::string> error;  // "error" (and "error_description") instead of a code
  std::optional<std::string> error_description;
};

class FakeIdentity {
 public:
  struct Options {
    std::string client_id = "11111111-2222-3333-4444-555555555555";
    std::uint64_t expires_in = 3600;
    IdentityClaims claims;
    // Leave "refresh_token" or "id_token" out of the code exchange's answer.
    bool omit_refresh_token = false;
    bool omit_id_token = false;
    // Every token request waits this long before it is answered.
    std::chrono::milliseconds token_latency{0};
    // Receives each access token issued, with its lifetime.
    std::function<void(const std::string& token, std::chrono::seconds lifetime)> on_access_token;
    // Answers requests for paths the fake does not know (status, content type, body); none: 404.
    std::function<std::optional<std::pair<int, std::string>>(
        const std::string& method, const std::string& path, const std::string& query,
        const std::string& body)>
        extra;
  };

  FakeIdentity();
  explicit FakeIdentity(Options options);
  ~FakeIdentity();
  FakeIdentity(const FakeIdentity&) = delete;
  FakeIdentity& operator=(const FakeIdentity&) = delete;

  // "http://127.0.0.1:P"
  std::string base() const;
  const std::string& client_id() const;

  // The raw query texts of the authorize requests, in order.
  std::vector<std::string> authorize_queries() const;
  // Token requests received, by grant type ("authorization_code", "refresh_token", other).
  int token_requests() const;
  int token_requests(const std::string& grant_type) const;
  // The form bodies of the token requests, in order.
  std::vector<std::string> token_bodies() const;

  // The refresh tokens that are currently valid.
  std::vector<std::string> live_refresh_tokens() const;
  // Every refresh token is refused from now on (the session was revoked).
  void revoke_refresh_tokens();
  void script_next_redirect(ScriptedRedirect redirect);
  void set_expires_in(std::uint64_t seconds);
  void set_token_latency(std::chrono::milliseconds latency);
  // The token endpoint answers this status and body once (a network or service failure).
  void fail_next_token_request(int status, std::string body);

  // ---- Hostile modes ----
  // The next token request is answered with a body that never ends (plain or chunked).
  void answer_next_token_request_endlessly(bool chunked);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vorn::fakes
