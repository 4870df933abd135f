// The SharePoint storage service: one SharePoint folder, given by its sharing or folder URL,
// as a storage tree reached through the Microsoft Graph drive-item API, plugged into the
// storage access layer under the scheme "sharepoint".
//
//   register_sharepoint_service(storage::default_registry());   // once, at start-up
//   auto op = storage::default_registry().build(
//       "sharepoint", {{"folder_url", url}, {"access_token", token}});
//
// Options: `folder_url` (required), `root` (a folder inside it, "/" by default), and either
// `access_token` (sent unchanged, never renewed) or `refresh_token` with `client_id` (and
// optionally `client_secret`, `tenant_id`: "common" by default), in which case the service
// fetches and renews its own access token.
//
// The Graph API root and the identity platform's base address are constants of the service;
// the environment variables VORN_GRAPH_ROOT and VORN_IDENTITY_BASE replace them when set
// (tests, the fake Graph server). Both must be https, or plain http on a loopback host. The
// bearer token goes only to the Graph root's scheme, host and port: links that Graph hands
// back on another host (next pages, copy monitors, download redirects, upload URLs) are
// requested without it.
//
// Against a busy or hostile Graph: a 429 or 503 is tried again up to five times after the wait
// it asks for (at most a minute); a refused token is renewed once per request when the service
// can; a JSON reply may hold at most 16 MiB; a listing stops after 10,000 pages or at a next link
// it has followed before; a download stops at its announced length or the content limit.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/storage/storage.h"

namespace vorn::sharepoint {

inline constexpr std::string_view kScheme = "sharepoint";
inline constexpr std::string_view kGraphRoot = "https://graph.microsoft.com/v1.0";
inline constexpr std::string_view kIdentityBase = "https://login.microsoftonline.com";
inline constexpr const char* kGraphRootVariable = "VORN_GRAPH_ROOT";
inline constexpr const char* kIdentityBaseVariable = "VORN_IDENTITY_BASE";
// A download whose reply announces no length stops past this many bytes.
inline constexpr std::uint64_t kContentLimit = std::uint64_t{4} << 30;

// Asked when Graph refuses the fixed access token (401): a fresh token, or why there is none.
using TokenRenewal = std::function<storage::Result<std::string>(const std::string& refused)>;

// The service's options; an empty value counts as absent, unknown keys are ignored.
struct SharepointServiceConfig {
  std::optional<std::string> folder_url;
  std::optional<std::string> root;
  std::optional<std::string> tenant_id;
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> client_id;
  std::optional<std::string> client_secret;
  // Given only in code (never by text options): how a refused fixed token is renewed, once per
  // request; without it a 401 is the request's answer.
  TokenRenewal renew_access_token;
  // The most a download without an announced length may bring.
  std::uint64_t content_limit = kContentLimit;

  // From the layer's URI: a missing `folder_url` is derived from the URI's host (and root
  // path) when it names one.
  static storage::Result<SharepointServiceConfig> from_uri(const storage::ServiceUri& uri);
  static SharepointServiceConfig from_options(const std::map<std::string, std::string>& options);
};

class SharepointBackend;

// Checks the configuration (folder_url, then a token, then client_id, then not two tokens)
// and builds the backend without sending anything.
class SharepointBuilder {
 public:
  explicit SharepointBuilder(SharepointServiceConfig config) : config_(std::move(config)) {}
  storage::Result<std::shared_ptr<SharepointBackend>> build();

 private:
  SharepointServiceConfig config_;
};

// The factory the registry holds for "sharepoint".
storage::Result<storage::Operator> build_sharepoint_operator(const storage::ServiceUri& uri);
// The same from a configuration built in code (with a token renewal, a content limit).
storage::Result<storage::Operator> build_operator(SharepointServiceConfig config);

// Enters the scheme "sharepoint" in `registry`.
void register_sharepoint_service(storage::Registry& registry);

}  // namespace vorn::sharepoint
