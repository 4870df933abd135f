// The storage operator of a remote library: the connected account's access token (kept in a
// one-slot cache, refreshed with the stored refresh token) and one built operator per library
// configuration and token.
#include <algorithm>

#include "app/remote/internal.h"
#include "services/sharepoint/sharepoint.h"

namespace vorn::remote {

namespace {

constexpr std::chrono::seconds kExpiryMargin{300};

// The SharePoint service is entered in the layer's registry once, before the first build.
storage::Registry& registry() {
  static storage::Registry& r = []() -> storage::Registry& {
    storage::Registry& reg = storage::default_registry();
    if (!reg.has(sharepoint::kScheme)) sharepoint::register_sharepoint_service(reg);
    return reg;
  }();
  return r;
}

std::string escape_key_part(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '%' || c == '&' || c == '=') {
      out += fmt::format("%{:02X}", static_cast<unsigned>(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out;
}

std::chrono::seconds token_lifetime(const TokenResponse& token) {
  if (!token.expires_in) return kExpiryMargin;
  const std::uint64_t margin = static_cast<std::uint64_t>(kExpiryMargin.count());
  return std::chrono::seconds(*token.expires_in > margin ? *token.expires_in - margin : 0);
}

// Ends the session the identity platform refused: credential store, account file, token slot.
Error end_refused_session(RemoteContext& ctx, const std::string& app_dir,
                          const std::string& account_id, std::string_view refusal) {
  (void)delete_refresh_token(ctx.credentials(), account_id);
  (void)remove_account_file(app_dir);
  ctx.token_slot.reset();
  std::string text = fmt::format("{}{} Reconnect your account in Settings > SharePoint.",
                                 kExpiredSignIn, refusal.substr(kReauthRequired.size()));
  ctx.refused_session = RefusedSession{account_id, text};
  return make_error(std::move(text));
}

}  // namespace

RemoteContext::RemoteContext(RemoteEnv env) : env_(std::move(env)) {}

RemoteContext& process_context() {
  static RemoteContext* ctx = new RemoteContext(RemoteEnv{platform::make_secret_service_store()});
  return *ctx;
}

std::string operator_cache_key(const RemoteLibraryInfo& remote) {
  // std::map keeps its keys in byte order, a shorter prefix first.
  std::string joined;
  for (const auto& [key, value] : remote.config) {
    if (!joined.empty()) joined += '&';
    joined += escape_key_part(key);
    joined += '=';
    joined += escape_key_part(value);
  }
  return fmt::format("{}::{}", remote.service, joined);
}

std::string join_remote_path(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  return fmt::format("{}/{}", folder, name);
}

Result<std::string> get_sharepoint_access_token(RemoteContext& ctx, const std::string& app_dir,
                                                const SharePointAccountInfo& account) {
  // Held across the whole refresh: callers behind it find the fresh token and send nothing.
  std::lock_guard lock(ctx.token_lock);
  if (ctx.token_slot && ctx.token_slot->account_id == account.account_id &&
      ctx.token_slot->expires_at > ctx.env().now()) {
    return ctx.token_slot->access_token;
  }
  // Commands that read the account before a concurrent refresh was refused waited here while
  // the session ended: they get the same refusal, not a missing store entry.
  auto current = vorn_sharepoint_get_account(app_dir);
  if (!current) return std::move(current).error();
  if (!*current || (*current)->account_id != account.account_id) {
    if (ctx.refused_session && ctx.refused_session->account_id == account.account_id) {
      return make_error(ctx.refused_session->message);
    }
    return make_error(std::string(kNotSignedIn));
  }
  auto ids = require_sharepoint_config(app_dir);
  if (!ids) return std::move(ids).error();
  auto refresh_token = load_refresh_token(ctx.credentials(), account.account_id);
  if (!refresh_token) return std::move(refresh_token).error();
  const net::Client client;
  auto token = request_token(client, ids->tenant_id,
                             {{"client_id", ids->client_id},
                              {"scope", std::string(kScope)},
                              {"refresh_token", *refresh_token},
                              {"grant_type", "refresh_token"}});
  if (!token) {
    if (token.message().starts_with(kReauthRequired)) {
      return end_refused_session(ctx, app_dir, account.account_id, token.message());
    }
    return std::move(token).error();
  }
  if (token->refresh_token) {
    VORN_TRY(store_refresh_token(ctx.credentials(), account.account_id, *token->refresh_token));
  }
  ctx.token_slot = CachedAccessToken{account.account_id, token->access_token,
                                     ctx.env().now() + token_lifetime(*token)};
  return token->access_token;
}

Result<storage::Operator> open_remote_operator(RemoteContext& ctx, const std::string& app_dir,
                                               const RemoteLibraryInfo& remote) {
  if (remote.service != sharepoint::kScheme) {
    return make_error(fmt::format("Unsupported remote storage service: {}", remote.service));
  }
  auto account = vorn_sharepoint_get_account(app_dir);
  if (!account) return std::move(account).error();
  if (!*account) {
    // A library of the account whose session the identity platform refused keeps saying so until
    // someone signs in again, whichever command met the refusal first.
    std::lock_guard lock(ctx.token_lock);
    if (ctx.refused_session && !remote.account_id.empty() &&
        ctx.refused_session->account_id == remote.account_id) {
      return make_error(ctx.refused_session->message);
    }
    return make_error(std::string(kNotSignedIn));
  }
  // A library registered under another account would be read and written with this one's
  // rights; say so instead.
  if (!remote.account_id.empty() && remote.account_id != (*account)->account_id) {
    return make_error(
        "This library was connected with another Microsoft account than the one signed in now. "
        "Sign in with that account in Settings > SharePoint, or connect the library again.");
  }
  auto token = get_sharepoint_access_token(ctx, app_dir, **account);
  if (!token) return std::move(token).error();

  std::map<std::string, std::string> options = remote.config;
  options["access_token"] = *token;
  const std::string key = operator_cache_key(remote);
  std::lock_guard lock(ctx.operator_lock);
  if (auto it = ctx.operators.find(key);
      it != ctx.operators.end() && it->second.access_token == *token) {
    return it->second.op;
  }
  auto built = registry().build(remote.service, std::move(options));
  if (!built) return storage_failure(built.error());
  ctx.operators.insert_or_assign(key, CachedOperator{*token, *built});
  return std::move(*built);
}

}  // namespace vorn::remote
