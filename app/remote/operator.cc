// The storage operator of a remote library: the connected account's access token (kept in a
// one-slot cache, refreshed with the stored refresh token, once for all the callers waiting for
// it, and renewed when Graph refuses it) and one built operator per library configuration and
// token.
#include <algorithm>

#include "app/remote/internal.h"
#include "services/sharepoint/sharepoint.h"

namespace vorn::remote {

namespace {

constexpr std::chrono::seconds kExpiryMargin{300};

// A failure of ours as the storage service passes it on.
storage::Result<std::string> as_storage_result(Result<std::string> result) {
  if (!result) return storage::Error(storage::ErrorKind::kUnexpected, result.message());
  return std::move(*result);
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
// Called under the token lock.
Error end_refused_session(RemoteContext& ctx, const std::string& app_dir,
                          const std::string& account_id, std::string_view refusal) {
  (void)delete_refresh_token(ctx.credentials(), account_id);
  (void)remove_account_file(app_dir);
  ctx.token_slot.reset();
  std::string text = fmt::format("{}{} Reconnect your account in Settings > SharePoint.",
                                 kExpiredSignIn, refusal.substr(kReauthRequired.size()));
  ctx.refused_session = RefusedSession{app_dir, account_id, text};
  return make_error(std::move(text));
}

// Why there is no account to work with: the refused session's text when one ended here (every
// command that ran into it says the same), else "Not signed in".
Error no_account(RemoteContext& ctx, const std::string& app_dir) {
  std::lock_guard lock(ctx.token_lock);
  if (ctx.refused_session && ctx.refused_session->app_dir == app_dir) {
    return make_error(ctx.refused_session->message);
  }
  return make_error(std::string(kNotSignedIn));
}

// One token request for `account` with its stored refresh token; its outcome goes into the slot.
Result<std::string> refresh_access_token(RemoteContext& ctx, const std::string& app_dir,
                                         const SharePointAccountInfo& account) {
  // The account may have ended since the caller read it (a refusal just before).
  auto current = vorn_sharepoint_get_account(app_dir);
  if (!current) return std::move(current).error();
  if (!*current || (*current)->account_id != account.account_id) return no_account(ctx, app_dir);
  auto ids = require_sharepoint_config(app_dir);
  if (!ids) return std::move(ids).error();
  auto refresh_token = load_refresh_token(ctx.credentials(), account.account_id);
  if (!refresh_token) {
    // Ended by a refusal since the account was read: the same text as every other caller.
    {
      std::lock_guard lock(ctx.token_lock);
      if (!ctx.refused_session || ctx.refused_session->app_dir != app_dir)
        return std::move(refresh_token).error();
    }
    return no_account(ctx, app_dir);
  }
  const net::Client client;
  auto token = request_token(client, ids->tenant_id,
                             {{"client_id", ids->client_id},
                              {"scope", std::string(kScope)},
                              {"refresh_token", *refresh_token},
                              {"grant_type", "refresh_token"}});
  if (!token) {
    if (token.message().starts_with(kReauthRequired)) {
      std::lock_guard lock(ctx.token_lock);
      return end_refused_session(ctx, app_dir, account.account_id, token.message());
    }
    return std::move(token).error();
  }
  if (token->refresh_token) {
    VORN_TRY(store_refresh_token(ctx.credentials(), account.account_id, *token->refresh_token));
  }
  std::lock_guard lock(ctx.token_lock);
  ctx.token_slot = CachedAccessToken{account.account_id, token->access_token,
                                     ctx.env().now() + token_lifetime(*token)};
  return token->access_token;
}

// What Graph's refusal of `refused` calls for: the slot's token when it moved on already, else a
// fresh one. The caller's request is then sent again once.
Result<std::string> renew_refused_token(RemoteContext& ctx, const std::string& app_dir,
                                        const std::string& refused) {
  {
    std::lock_guard lock(ctx.token_lock);
    // Held until five minutes before its stated expiry, yet refused: not to be handed out again.
    if (ctx.token_slot && ctx.token_slot->access_token == refused) ctx.token_slot.reset();
  }
  auto account = vorn_sharepoint_get_account(app_dir);
  if (!account) return std::move(account).error();
  if (!*account) return no_account(ctx, app_dir);
  return get_sharepoint_access_token(ctx, app_dir, **account);
}

}  // namespace

RemoteContext::RemoteContext(RemoteEnv env) : env_(std::move(env)) {}

RemoteContext& process_context() {
  static RemoteContext* ctx = [] {
    RemoteEnv env;
    env.credentials = platform::make_secret_service_store();
    return new RemoteContext(std::move(env));
  }();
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
  std::promise<Result<std::string>> mine;
  for (;;) {
    std::unique_lock lock(ctx.token_lock);
    if (ctx.token_slot && ctx.token_slot->account_id == account.account_id &&
        ctx.token_slot->expires_at > ctx.env().now()) {
      return ctx.token_slot->access_token;
    }
    if (!ctx.refreshing) {
      ctx.refreshing = TokenRefresh{account.account_id, mine.get_future().share()};
      break;
    }
    // A refresh is under way: its callers share it, without holding the lock meanwhile.
    auto outcome = ctx.refreshing->outcome;
    const bool same_account = ctx.refreshing->account_id == account.account_id;
    lock.unlock();
    Result<std::string> shared = outcome.get();
    if (same_account) return shared;
    // Another account's refresh: look again once it is done.
  }
  Result<std::string> outcome = make_error("the token refresh ended without an answer");
  try {
    outcome = refresh_access_token(ctx, app_dir, account);
  } catch (const std::exception& e) {
    outcome = make_error(e.what());
  }
  {
    std::lock_guard lock(ctx.token_lock);
    ctx.refreshing.reset();
  }
  mine.set_value(outcome);
  return outcome;
}

void forget_refused_session(RemoteContext& ctx, const std::string& app_dir) {
  std::lock_guard lock(ctx.token_lock);
  if (ctx.refused_session && ctx.refused_session->app_dir == app_dir) ctx.refused_session.reset();
}

Result<storage::Operator> open_remote_operator(RemoteContext& ctx, const std::string& app_dir,
                                               const RemoteLibraryInfo& remote) {
  if (remote.service != sharepoint::kScheme) {
    return make_error(fmt::format("Unsupported remote storage service: {}", remote.service));
  }
  // The library's own accountId is not read: the connected account's token serves every library.
  auto account = vorn_sharepoint_get_account(app_dir);
  if (!account) return std::move(account).error();
  if (!*account) return no_account(ctx, app_dir);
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
  // Built in code rather than from text options: the operator renews a token Graph refuses.
  auto config = sharepoint::SharepointServiceConfig::from_options(options);
  config.renew_access_token = [&ctx, app_dir](const std::string& refused) {
    return as_storage_result(renew_refused_token(ctx, app_dir, refused));
  };
  if (ctx.env().content_limit) config.content_limit = *ctx.env().content_limit;
  auto built = sharepoint::build_operator(std::move(config));
  if (!built) return storage_failure(built.error());
  ctx.operators.insert_or_assign(key, CachedOperator{*token, *built});
  return std::move(*built);
}

}  // namespace vorn::remote
