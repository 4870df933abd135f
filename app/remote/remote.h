// Remote libraries and the SharePoint sign-in: the application registration and the connected
// account, the sign-in session in the credential store, the identity platform's token endpoint,
// the sign-in by authorization code with PKCE through a loopback redirect listener, the storage
// operator of a remote library with its two caches, and the remote commands (listing, notes,
// folders and items, metadata and raw bytes, folder URL resolution, remote workbooks).
//
// Every remote command takes a `RemoteContext`: the process has one (`process_context()`, the
// Secret Service and `xdg-open`); tests build their own around an in-memory store.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/platform/credential_store.h"
#include "app/settings/settings.h"
#include "app/workbook/workbook.h"
#include "core/core.h"
#include "net/http_client.h"
#include "services/storage/storage.h"

namespace vorn {

// Where a remotely opened workbook came from, one per session folder, kept only in memory. The
// origin never changes; the version the session is based on moves with each upload or conflict
// staging, under the record's own lock (a closed session's record just goes out of use).
struct RemoteWorkbookSession {
  struct Version {
    std::string etag;
  };

  RemoteWorkbookSession(std::string app_dir, RemoteLibraryInfo remote, std::string path,
                        Version version)
      : app_dir(std::move(app_dir)),
        remote(std::move(remote)),
        path(std::move(path)),
        version_(std::move(version)) {}

  const std::string app_dir;
  const RemoteLibraryInfo remote;
  const std::string path;

  Version version() const {
    std::lock_guard lock(lock_);
    return version_;
  }
  void set_version(Version version) const {
    std::lock_guard lock(lock_);
    version_ = std::move(version);
  }

 private:
  mutable std::mutex lock_;
  mutable Version version_;
};

}  // namespace vorn

namespace vorn::remote {

inline constexpr std::string_view kCredentialService = "vorn-sharepoint";
inline constexpr std::string_view kNotSignedIn = "Not signed in to SharePoint";
inline constexpr std::string_view kExpiredSignIn =
    "Your Microsoft sign-in has expired and needs to be renewed: ";
inline constexpr std::string_view kReauthRequired = "REAUTH_REQUIRED:";
inline constexpr std::string_view kFolderNotFound =
    "SharePoint could not find that folder. Check the link, or ask its owner to share the folder "
    "with you.";
// openid profile offline_access and Graph's Sites.ReadWrite.All in its full URL form.
inline constexpr std::string_view kScope =
    "openid profile offline_access https://graph.microsoft.com/Sites.ReadWrite.All";
inline constexpr std::chrono::seconds kSignInTimeLimit{120};

// ---- Configuration and account ----------------------------------------------------------------

struct SharePointConfig {
  std::optional<std::string> client_id;
  std::optional<std::string> tenant_id;
  bool operator==(const SharePointConfig&) const = default;
};

struct SharePointAccountInfo {
  std::string account_id;
  std::optional<std::string> display_name;
  std::optional<std::string> username;
  std::string connected_at;
  bool operator==(const SharePointAccountInfo&) const = default;
};

struct ClientAndTenant {
  std::string client_id;
  std::string tenant_id;
};

std::filesystem::path account_file_path(const std::string& app_dir);
// Never fails: a missing or unreadable file reads as both values absent; values untrimmed.
SharePointConfig read_sharepoint_config(const std::string& app_dir);
// The trimmed, non-empty client ID and tenant ID, or the "not configured" text.
Result<ClientAndTenant> require_sharepoint_config(const std::string& app_dir);

SharePointConfig vorn_sharepoint_get_config(const std::string& app_dir);
Result<SharePointConfig> vorn_sharepoint_set_config(const std::string& app_dir,
                                                    const std::optional<std::string>& client_id,
                                                    const std::optional<std::string>& tenant_id);
// None when no account is connected.
Result<std::optional<SharePointAccountInfo>> vorn_sharepoint_get_account(
    const std::string& app_dir);
Status vorn_sharepoint_sign_out(platform::CredentialStore& store, const std::string& app_dir);

// ---- The sign-in session in the credential store -----------------------------------------------

// One entry of the service "vorn-sharepoint": "{account}:{index}" or "{account}:count".
struct CredentialEntry {
  std::string user;
};
CredentialEntry credential_count_entry(std::string_view account_id);
CredentialEntry credential_chunk_entry(std::string_view account_id, std::uint64_t index);
// Chunks of 500 bytes, the last one holding the rest.
std::vector<std::string> split_refresh_token(std::string_view token);

Status store_refresh_token(platform::CredentialStore& store, std::string_view account_id,
                           std::string_view refresh_token);
Result<std::string> load_refresh_token(platform::CredentialStore& store,
                                       std::string_view account_id);
Status delete_refresh_token(platform::CredentialStore& store, std::string_view account_id);

// ---- The token endpoint -------------------------------------------------------------------------

struct TokenResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
  std::optional<std::uint64_t> expires_in;
};

struct TokenErrorResponse {
  std::string error;
  std::optional<std::string> error_description;
};

// Ordered (name, value) pairs of an application/x-www-form-urlencoded text.
using FormFields = std::vector<std::pair<std::string, std::string>>;
std::string form_urlencode(const FormFields& fields);
// "+" becomes a space and percent escapes are decoded; empty pieces are skipped.
FormFields form_urldecode(std::string_view text);

// The identity platform's base address: VORN_IDENTITY_BASE, else the public one.
Result<std::string> identity_base();

// POSTs the grant to the tenant's token endpoint. An "invalid_grant" refusal fails with
// "REAUTH_REQUIRED:" and the description.
Result<TokenResponse> request_token(const net::Client& client, std::string_view tenant,
                                    const FormFields& grant);

// ---- Sign-in ------------------------------------------------------------------------------------

std::string base64_url_encode(std::string_view bytes);
// Strict: no padding, no stray characters, no dangling bits in the last character.
Result<std::string> base64_url_decode(std::string_view text);
std::string pkce_challenge(std::string_view verifier);

// Starts `xdg-open URL` (an argument vector, no shell) without waiting for it.
Status open_in_browser(const std::string& url);

// A listener on 127.0.0.1 with a port the system picked; closed when it goes.
class SignInListener {
 public:
  static Result<SignInListener> open();
  SignInListener(SignInListener&& other) noexcept;
  SignInListener& operator=(SignInListener&& other) noexcept;
  SignInListener(const SignInListener&) = delete;
  SignInListener& operator=(const SignInListener&) = delete;
  ~SignInListener();

  std::uint16_t port() const { return port_; }
  int fd() const { return fd_; }
  void close();

 private:
  SignInListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Waits for the first HTTP request head whose first `state` pair is `state`, answers it with
// the signed-in page and returns the pairs of its query. Any other request, and what is not a
// request, gets 400 and the wait goes on; a connection that has not sent a whole request within
// 5 s is closed. The listener is closed when this returns.
Result<FormFields> wait_for_sign_in_redirect(SignInListener listener, std::string_view state,
                                             std::chrono::milliseconds limit);

// What one connection of the sign-in listener sends, read as the head of one HTTP request (at
// most 16 KiB): the redirect is in its target, and what a body would hold is never needed, so
// the request counts as complete with its head. Exposed for the fuzz target.
class RedirectRequestReader {
 public:
  enum class Progress { kMore, kComplete, kRefused };

  RedirectRequestReader();
  ~RedirectRequestReader();
  RedirectRequestReader(RedirectRequestReader&&) noexcept;
  RedirectRequestReader& operator=(RedirectRequestReader&&) = delete;

  // Takes what arrived. Once the request is complete or refused, more bytes change nothing.
  Progress take(std::string_view bytes);
  // The peer closed its side.
  Progress end();
  // Whether a refusal is answered (400): not for a connection that closed without a byte.
  bool answer_refusal() const { return progress_ == Progress::kRefused && !ended_quietly_; }
  // The request target, once complete.
  const std::string& target() const { return target_; }

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
  std::string pending_;
  std::string target_;
  Progress progress_ = Progress::kMore;
  bool got_some_ = false;
  bool ended_quietly_ = false;
};

// The pairs of a redirect's query when its first `state` pair is `state`; none otherwise.
std::optional<FormFields> redirect_pairs_for_state(std::string_view target, std::string_view state);
std::optional<std::string> find_code_param(const FormFields& pairs);

struct IdTokenClaims {
  std::optional<std::string> oid;
  std::string sub;
  std::optional<std::string> preferred_username;
  std::optional<std::string> name;
};
Result<IdTokenClaims> decode_id_token_claims(std::string_view id_token);

// ---- The context of the remote commands ---------------------------------------------------------

struct RemoteEnv {
  std::shared_ptr<platform::CredentialStore> credentials;
  std::function<Status(const std::string& url)> open_browser = open_in_browser;
  std::chrono::milliseconds sign_in_time_limit = kSignInTimeLimit;
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
  // The most a download without an announced length may bring; none: the storage service's.
  std::optional<std::uint64_t> content_limit;
};

struct CachedAccessToken {
  std::string account_id;
  std::string access_token;
  std::chrono::steady_clock::time_point expires_at;
};

// The last session the identity platform refused: every remote command of that application
// directory answers its text until the next sign-in, so that commands under way together all
// tell the same.
struct RefusedSession {
  std::string app_dir;
  std::string account_id;
  std::string message;
};

// A token refresh under way: the callers of that account share its outcome.
struct TokenRefresh {
  std::string account_id;
  std::shared_future<Result<std::string>> outcome;
};

struct CachedOperator {
  std::string access_token;
  storage::Operator op;
};

// The environment and the two caches of the remote commands. The token slot's lock is held only
// to look or change; a refresh runs outside it and is shared by the callers that need it, so one
// refresh per account runs at a time and waits block no other work. The two locks are never held
// together.
class RemoteContext {
 public:
  explicit RemoteContext(RemoteEnv env);

  const RemoteEnv& env() const { return env_; }
  platform::CredentialStore& credentials() const { return *env_.credentials; }

  std::mutex token_lock;
  std::optional<CachedAccessToken> token_slot;    // ACCESS_TOKEN_CACHE
  std::optional<RefusedSession> refused_session;  // under token_lock
  std::optional<TokenRefresh> refreshing;         // under token_lock
  std::mutex operator_lock;
  std::map<std::string, CachedOperator> operators;  // OPERATOR_CACHE

 private:
  RemoteEnv env_;
};

// The program's context: the Secret Service and xdg-open, created on first use.
RemoteContext& process_context();

// The service text, "::" and the config's entries as key=value joined with "&", sorted by key;
// "%", "&" and "=" inside keys and values are percent-encoded, so no value can pose as another
// entry.
std::string operator_cache_key(const RemoteLibraryInfo& remote);
// The name alone for an empty folder, else the folder without its trailing "/", "/" and the name.
std::string join_remote_path(std::string_view folder, std::string_view name);

Result<std::string> get_sharepoint_access_token(RemoteContext& ctx, const std::string& app_dir,
                                                const SharePointAccountInfo& account);
Result<storage::Operator> open_remote_operator(RemoteContext& ctx, const std::string& app_dir,
                                               const RemoteLibraryInfo& remote);

// ---- Commands -----------------------------------------------------------------------------------

Result<SharePointAccountInfo> vorn_sharepoint_sign_in(RemoteContext& ctx,
                                                      const std::string& app_dir);

struct ResolvedRemoteLibrary {
  std::string service;
  std::map<std::string, std::string> config;
  std::string name;
};
Result<ResolvedRemoteLibrary> vorn_sharepoint_resolve_url(RemoteContext& ctx,
                                                          const std::string& app_dir,
                                                          const std::string& url);

Result<std::vector<LibraryItem>> vorn_remote_list_items(RemoteContext& ctx,
                                                        const std::string& app_dir,
                                                        const RemoteLibraryInfo& remote,
                                                        const std::string& path);
// A save refused because the note changed on SharePoint since it was read here; the other
// version then waits for review in remote_note_review_folder, under the note's path, against the
// user's text kept there.
inline constexpr std::string_view kRemoteNoteChanged =
    "This note was changed on SharePoint since it was opened here. Nothing was overwritten: the "
    "other version waits for review.";
// A save refused while such a version still waits: it is reviewed (accepted or rejected) first.
inline constexpr std::string_view kRemoteNoteWaiting =
    "A colleague's changes to this note on SharePoint wait for your review. Nothing was saved: "
    "review them first.";
std::filesystem::path remote_note_review_folder(const std::string& app_dir,
                                                const RemoteLibraryInfo& remote);
Result<std::string> vorn_remote_read_note(RemoteContext& ctx, const std::string& app_dir,
                                          const RemoteLibraryInfo& remote, const std::string& path);
Status vorn_remote_save_note(RemoteContext& ctx, const std::string& app_dir,
                             const RemoteLibraryInfo& remote, const std::string& path,
                             const std::string& markdown);
Result<LibraryItem> vorn_remote_create_note(RemoteContext& ctx, const std::string& app_dir,
                                            const RemoteLibraryInfo& remote,
                                            const std::string& folder_path,
                                            const std::string& name);
Status vorn_remote_ensure_dir(RemoteContext& ctx, const std::string& app_dir,
                              const RemoteLibraryInfo& remote, const std::string& path);
Status vorn_remote_delete_item(RemoteContext& ctx, const std::string& app_dir,
                               const RemoteLibraryInfo& remote, const std::string& path);
Result<LibraryItem> vorn_remote_rename_item(RemoteContext& ctx, const std::string& app_dir,
                                            const RemoteLibraryInfo& remote,
                                            const std::string& path, const std::string& new_name,
                                            bool is_note);
// None when the file does not exist.
Result<std::optional<std::string>> vorn_remote_read_library_metadata(
    RemoteContext& ctx, const std::string& app_dir, const RemoteLibraryInfo& remote,
    const std::string& file_name);
Status vorn_remote_write_library_metadata(RemoteContext& ctx, const std::string& app_dir,
                                          const RemoteLibraryInfo& remote,
                                          const std::string& file_name,
                                          const std::string& contents);
Result<std::vector<std::uint8_t>> vorn_remote_read_bytes(RemoteContext& ctx,
                                                         const std::string& app_dir,
                                                         const RemoteLibraryInfo& remote,
                                                         const std::string& path);
Status vorn_remote_write_bytes(RemoteContext& ctx, const std::string& app_dir,
                               const RemoteLibraryInfo& remote, const std::string& folder_path,
                               const std::string& name, const std::vector<std::uint8_t>& bytes);

Result<LibraryItem> vorn_remote_create_workbook(RemoteContext& ctx, const std::string& app_dir,
                                                const RemoteLibraryInfo& remote,
                                                const std::string& folder_path,
                                                const std::string& name);
Result<LibraryItem> vorn_remote_write_workbook_bytes(RemoteContext& ctx, const std::string& app_dir,
                                                     const RemoteLibraryInfo& remote,
                                                     const std::string& folder_path,
                                                     const std::string& name,
                                                     const std::vector<std::uint8_t>& bytes);
// The session folder of the local working copy.
Result<std::string> vorn_remote_open_workbook(RemoteContext& ctx, const std::string& app_dir,
                                              const RemoteLibraryInfo& remote,
                                              const std::string& path,
                                              const std::optional<std::string>& password);
// `env.emit` receives "vorn://remote-change" per document filed for review.
Result<workbook::RemoteWorkbookSaveResult> vorn_remote_save_workbook(
    RemoteContext& ctx, const workbook::WorkbookEnv& env, const std::string& temp_path);

}  // namespace vorn::remote

namespace vorn {

template <>
struct RecordTraits<remote::SharePointConfig> {
  static constexpr std::string_view name = "SharePointConfig";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("clientId", &remote::SharePointConfig::client_id),
                                          field("tenantId", &remote::SharePointConfig::tenant_id));
    return f;
  }
};

template <>
struct RecordTraits<remote::SharePointAccountInfo> {
  static constexpr std::string_view name = "SharePointAccountInfo";
  static const auto& fields() {
    using A = remote::SharePointAccountInfo;
    static const auto f =
        std::make_tuple(field("accountId", &A::account_id), field("displayName", &A::display_name),
                        field("username", &A::username), field("connectedAt", &A::connected_at));
    return f;
  }
};

template <>
struct RecordTraits<remote::TokenResponse> {
  static constexpr std::string_view name = "TokenResponse";
  static const auto& fields() {
    using T = remote::TokenResponse;
    static const auto f = std::make_tuple(
        field("access_token", &T::access_token), field("refresh_token", &T::refresh_token),
        field("id_token", &T::id_token), field("expires_in", &T::expires_in));
    return f;
  }
};

template <>
struct RecordTraits<remote::TokenErrorResponse> {
  static constexpr std::string_view name = "TokenErrorResponse";
  static const auto& fields() {
    using T = remote::TokenErrorResponse;
    static const auto f = std::make_tuple(field("error", &T::error),
                                          field("error_description", &T::error_description));
    return f;
  }
};

template <>
struct RecordTraits<remote::IdTokenClaims> {
  static constexpr std::string_view name = "IdTokenClaims";
  static const auto& fields() {
    using C = remote::IdTokenClaims;
    static const auto f = std::make_tuple(field("oid", &C::oid), field("sub", &C::sub),
                                          field("preferred_username", &C::preferred_username),
                                          field("name", &C::name));
    return f;
  }
};

template <>
struct RecordTraits<remote::ResolvedRemoteLibrary> {
  static constexpr std::string_view name = "ResolvedRemoteLibrary";
  static const auto& fields() {
    using R = remote::ResolvedRemoteLibrary;
    static const auto f = std::make_tuple(field("service", &R::service),
                                          field("config", &R::config), field("name", &R::name));
    return f;
  }
};

}  // namespace vorn
