// The SharePoint sign-in: authorization code with PKCE (S256) in the system browser, the code
// brought back to a one-shot loopback listener, exchanged for tokens; the refresh token goes to
// the credential store and the account to sharepoint-account.json.
#include <openssl/sha.h>
#include <sys/random.h>

#include <array>
#include <cerrno>

#include "app/platform/opener.h"
#include "app/remote/internal.h"

namespace vorn::remote {

namespace {

// The position of a character is its 6-bit value. base64_url_value is the inverse, so a change to
// either must be mirrored in the other.
constexpr std::string_view kBase64Url =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Gives -1 for a character outside the alphabet. That includes "=", so base64_url_decode takes
// unpadded text only.
int base64_url_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// `n` bytes from the operating system's random source as URL-safe base64.
Result<std::string> random_base64(std::size_t n) {
  std::vector<unsigned char> bytes(n);
  std::size_t done = 0;
  // getrandom may deliver fewer bytes than asked for, so the loop continues from `done`. An
  // interrupted call is retried; a return of zero counts as failure, which keeps the loop from
  // spinning without progress.
  while (done < n) {
    const ssize_t got = ::getrandom(bytes.data() + done, n - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return make_error("OS random number source unavailable");
    done += static_cast<std::size_t>(got);
  }
  // The text is longer than `n`: 32 bytes become 43 characters and 16 become 22.
  return base64_url_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), n));
}

// The redirect_uri given here must be the same string that the token request sends later, since
// OAuth compares the two. "state" comes back in the redirect, and the challenge ties the code to
// the verifier, which is not part of this query.
std::string authorize_query(const ClientAndTenant& ids, const std::string& redirect_uri,
                            const std::string& state, const std::string& challenge) {
  return form_urlencode({{"client_id", ids.client_id},
                         {"response_type", "code"},
                         {"redirect_uri", redirect_uri},
                         {"response_mode", "query"},
                         {"scope", std::string(kScope)},
                         {"state", state},
                         {"code_challenge", challenge},
                         {"code_challenge_method", "S256"},
                         {"prompt", "select_account"}});
}

// The first value of `name`, none when the redirect carries no such pair.
const std::string* first_param(const FormFields& pairs, std::string_view name) {
  // The pointer returned refers into `pairs` and is valid only while that container lives
  // unchanged.
  for (const auto& [n, v] : pairs) {
    if (n == name) return &v;
  }
  return nullptr;
}

// The redirect's own verdict, in the order the checks are made.
Status check_redirect(const FormFields& pairs, const std::string& state) {
  // An error answer is reported before the state is looked at, so the provider's reason is shown
  // even when the state is missing or different. Both paths end in failure.
  if (const std::string* error = first_param(pairs, "error")) {
    const std::string* description = first_param(pairs, "error_description");
    return make_error(fmt::format("Sign-in was not completed: {} {}", *error,
                                  description ? *description : std::string()));
  }
  const std::string* got = first_param(pairs, "state");
  if (!got) return make_error("Sign-in response was missing state");
  if (*got != state) return make_error("Sign-in response failed CSRF validation (state mismatch)");
  // Success here guarantees a code is present, which lets the caller dereference find_code_param
  // without another test.
  if (!find_code_param(pairs))
    return make_error("Sign-in response was missing an authorization code");
  return {};
}

}  // namespace

std::string base64_url_encode(std::string_view bytes) {
  std::string out;
  // The exact unpadded length, 4/3 of the input rounded up: 32 bytes give (128 + 2) / 3 = 43.
  out.reserve((bytes.size() * 4 + 2) / 3);
  // Only the low `bits` bits of `acc` are still pending. Older ones are shifted upwards and masked
  // off, so their overflow is harmless.
  std::uint32_t acc = 0;
  int bits = 0;
  for (char ch : bytes) {
    acc = (acc << 8) | static_cast<unsigned char>(ch);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kBase64Url[(acc >> bits) & 0x3F];
    }
  }
  // Two or four bits may remain; they are filled with zeros on the right and no "=" is added. The
  // single byte 0xFF yields 63, then binary 11 widened to 110000 = 48, giving "_w".
  if (bits > 0) out += kBase64Url[(acc << (6 - bits)) & 0x3F];
  return out;
}

Result<std::string> base64_url_decode(std::string_view text) {
  // One character beyond a multiple of four carries just 6 bits, too few for a byte. Two extra
  // characters give one byte and three give two.
  if (text.size() % 4 == 1) return make_error("Invalid input length.");
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int v = base64_url_value(text[i]);
    if (v < 0) {
      return make_error(fmt::format("Invalid symbol {}, offset {}.",
                                    static_cast<unsigned>(static_cast<unsigned char>(text[i])), i));
    }
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // The bits left over in the last character must be zero, or it was not written by an encoder.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    // "_w" decodes to 0xFF, but "_x" ends in 49 = 110001, whose four spare bits are 0001, so it is
    // refused. Each byte string thus has a single accepted spelling. Spare bits imply at least one
    // character, so back() is valid.
    return make_error(fmt::format("Invalid last symbol {}, offset {}.",
                                  static_cast<unsigned>(static_cast<unsigned char>(text.back())),
                                  text.size() - 1));
  }
  return out;
}

// The hash runs over the verifier's base64 characters, not the random bytes behind them, because
// those characters are what the token request sends and the server hashes again.
std::string pkce_challenge(std::string_view verifier) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  return base64_url_encode(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

Status open_in_browser(const std::string& url) { return platform::open_with_xdg_open(url); }

Result<IdTokenClaims> decode_id_token_claims(std::string_view id_token) {
  const std::size_t first = id_token.find('.');
  if (first == std::string_view::npos) return make_error("id_token was not a well-formed JWT");
  std::string_view payload = id_token.substr(first + 1);
  // Without a second dot, find returns npos and the payload runs to the end of the text.
  payload = payload.substr(0, payload.find('.'));
  auto bytes = base64_url_decode(payload);
  if (!bytes) {
    return make_error(fmt::format("Failed to decode id_token payload: {}", bytes.message()));
  }
  auto claims = parse_record<IdTokenClaims>(*bytes);
  if (!claims)
    return make_error(fmt::format("Failed to parse id_token claims: {}", claims.message()));
  return std::move(*claims);
}

// Runs the whole sign-in in one blocking call. Each step returns early on failure, and neither the
// refresh token nor the account file is written until the redirect, both required tokens and the
// claims have passed their checks.
Result<SharePointAccountInfo> vorn_sharepoint_sign_in(RemoteContext& ctx,
                                                      const std::string& app_dir) {
  auto ids = require_sharepoint_config(app_dir);
  if (!ids) return std::move(ids).error();
  auto verifier = random_base64(32);
  if (!verifier) return std::move(verifier).error();
  const std::string challenge = pkce_challenge(*verifier);
  auto state = random_base64(16);
  if (!state) return std::move(state).error();

  // The listener must be open before the URL is built, because its port is part of the redirect
  // address, and before the browser starts, so that the redirect finds something listening.
  auto listener = SignInListener::open();
  if (!listener) {
    return make_error(
        fmt::format("Failed to start local sign-in listener: {}", listener.message()));
  }
  const std::string redirect_uri = fmt::format("http://localhost:{}", listener->port());

  auto base = identity_base();
  if (!base) return std::move(base).error();
  const std::string url = fmt::format("{}/{}/oauth2/v2.0/authorize?{}", *base, ids->tenant_id,
                                      authorize_query(*ids, redirect_uri, *state, challenge));
  // The parsed result is dropped; this only stops a malformed address from reaching the browser.
  if (auto parsed = net::parse_absolute_url(url); !parsed) return std::move(parsed).error();

  VORN_TRY(ctx.env().open_browser(url));
  // The listener is moved away here, so its port can no longer be read from this variable;
  // redirect_uri already holds it.
  auto pairs =
      wait_for_sign_in_redirect(std::move(*listener), *state, ctx.env().sign_in_time_limit);
  if (!pairs) return std::move(pairs).error();
  VORN_TRY(check_redirect(*pairs, *state));

  const net::Client client;
  auto tokens = request_token(client, ids->tenant_id,
                              {{"client_id", ids->client_id},
                               {"scope", std::string(kScope)},
                               {"code", *find_code_param(*pairs)},
                               {"redirect_uri", redirect_uri},
                               {"grant_type", "authorization_code"},
                               {"code_verifier", *verifier}});
  if (!tokens) return std::move(tokens).error();
  if (!tokens->refresh_token) {
    return make_error(
        "Microsoft did not return a refresh token \xE2\x80\x94 ensure offline_access is a granted "
        "scope");
  }
  if (!tokens->id_token) {
    return make_error(
        "Microsoft did not return an id_token \xE2\x80\x94 ensure openid is a granted scope");
  }
  auto claims = decode_id_token_claims(*tokens->id_token);
  if (!claims) return std::move(claims).error();

  SharePointAccountInfo account;
  // "oid" wins when present, otherwise "sub" is used. The choice names the credential entries,
  // "<id>:count" and "<id>:0" onwards, so changing it would leave existing sessions unfound.
  account.account_id = claims->oid ? *claims->oid : claims->sub;
  account.display_name = claims->name;
  account.username = claims->preferred_username;
  // The token is stored before the account file is written, so a failure here leaves no new
  // account record without its session. A 1200-character token becomes chunks of 500, 500 and 200,
  // followed by the count "3".
  VORN_TRY(store_refresh_token(ctx.credentials(), account.account_id, *tokens->refresh_token));
  account.connected_at = unix_time_secs_string();
  VORN_TRY(write_account_file(app_dir, account));
  // Reached only after both the session and the account file are written; a failed sign-in returns
  // before this.
  forget_refused_session(ctx, app_dir);
  return account;
}

}  // namespace vorn::remote
