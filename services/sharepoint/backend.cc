// Configuration, the builder, registration and the backend's operation table.
#include "fmt/format.h"
#include "services/sharepoint/core.h"

namespace vorn::sharepoint {
namespace {

// Turns service options or a URI into a checked SharePoint backend and carries out its operations.
// A URI passes from build_sharepoint_operator through from_uri and from_options to build_operator,
// where SharepointBuilder::build checks the settings, picks the token mode and endpoints and
// creates one SharePointCore. The backend passes that core to the readers, writers, deleters and
// listers it makes, so they work with the same token and folder anchor. Configuration errors come
// out of build as kConfigInvalid, before a request is sent.
storage::Error config_error(std::string message) {
  return storage::Error(storage::ErrorKind::kConfigInvalid, std::move(message))
      .with_context("service", std::string(kScheme));
}

// An option that is present but empty counts as absent, so the checks in build need to test only
// for nullopt.
std::optional<std::string> option(const std::map<std::string, std::string>& options,
                                  std::string_view key) {
  auto it = options.find(std::string(key));
  if (it == options.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

// "team//docs" and "/team/docs/" both give "/team/docs/"; nothing gives "/".
std::string normalize_root(const std::optional<std::string>& root) {
  std::string joined;
  std::string_view text = root ? std::string_view(*root) : std::string_view();
  std::size_t start = 0;
  // The bound includes text.size() so that empty text and text ending in a slash get one last,
  // empty segment. For "team//docs" the starts are 0, 5 and 6: "team" is taken, the empty segment
  // at 5 is skipped, and "docs" ends the loop.
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    std::string_view segment = text.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!segment.empty()) {
      if (!joined.empty()) joined += '/';
      joined += segment;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (joined.empty()) return "/";
  // The closing slash is part of the contract: SharePointCore::item_url appends a relative path
  // straight to the root.
  return "/" + joined + "/";
}

}  // namespace

SharepointServiceConfig SharepointServiceConfig::from_options(
    const std::map<std::string, std::string>& options) {
  SharepointServiceConfig c;
  c.folder_url = option(options, "folder_url");
  c.root = option(options, "root");
  c.tenant_id = option(options, "tenant_id");
  c.access_token = option(options, "access_token");
  c.refresh_token = option(options, "refresh_token");
  c.client_id = option(options, "client_id");
  c.client_secret = option(options, "client_secret");
  return c;
}

storage::Result<SharepointServiceConfig> SharepointServiceConfig::from_uri(
    const storage::ServiceUri& uri) {
  std::map<std::string, std::string> options = uri.options;
  if (!options.contains("folder_url") && uri.host) {
    if (uri.root_path && !uri.root_path->empty()) {
      options["folder_url"] =
          fmt::format("https://{}/{}", *uri.host, percent_encode_path(*uri.root_path));
    } else {
      options["folder_url"] = fmt::format("https://{}", *uri.host);
    }
  }
  return from_options(options);
}

// A flag set here is a promise that the backend's operation table must keep. Presigning is not
// among them, in line with presign below, which answers with an unsupported error.
storage::Capability sharepoint_capability() {
  storage::Capability c;
  c.stat = true;
  c.read = true;
  c.read_with_suffix_range = true;
  c.write = true;
  // Graph honours If-Match on uploads (412 when the item moved on).
  c.write_with_if_match = true;
  c.create_dir = true;
  c.delete_ = true;
  c.copy = true;
  c.rename = true;
  c.list = true;
  c.list_with_limit = true;
  c.shared = true;
  return c;
}

// Checks everything first and creates the core last, so a failed build leaves nothing behind.
// Exactly one of access_token and refresh_token must be set; neither and both are refused.
storage::Result<std::shared_ptr<SharepointBackend>> SharepointBuilder::build() {
  std::string root = normalize_root(config_.root);
  if (!config_.folder_url) return config_error("folder_url must be set");
  // info takes a copy of root here, because root itself is moved into the core further down.
  storage::ServiceInfo info{std::string(kScheme), root, ""};
  SharePointTokenState token;
  if (config_.tenant_id) token.tenant_id = *config_.tenant_id;
  bool access = config_.access_token.has_value(), refresh = config_.refresh_token.has_value();
  if (!access && !refresh) return config_error("access_token or refresh_token must be set");
  if (refresh && !access) {
    // No access token is set in this mode, so SharePointCore::sign finds none and fetches one with
    // the refresh token before the first request to Graph.
    if (!config_.client_id) return config_error("client_id must be set when refresh_token is set");
    token.refresh_token = *config_.refresh_token;
    token.client_id = *config_.client_id;
    token.client_secret = config_.client_secret.value_or("");
  } else if (access && !refresh) {
    token.access_token = *config_.access_token;
    // The lifetime of a token given from outside is not known, so it counts as valid until Graph
    // answers 401. Only then does the core call renew, if one is set.
    token.expires_at = SharePointTokenState::kLatest;
    token.renew = config_.renew_access_token;
  } else {
    return config_error("access_token and refresh_token cannot be set at the same time");
  }
  Endpoints endpoints;
  // Both addresses are settled at build time, so an unusable environment value fails the build and
  // not some later request.
  auto graph = net::base_address_from_env(kGraphRootVariable, kGraphRoot);
  if (!graph) return config_error(graph.message());
  auto identity = net::base_address_from_env(kIdentityBaseVariable, kIdentityBase);
  if (!identity) return config_error(identity.message());
  endpoints.graph_root = std::move(*graph);
  endpoints.identity_base = std::move(*identity);
  auto core = std::make_shared<SharePointCore>(sharepoint_capability(), std::move(root),
                                               *config_.folder_url, std::move(info),
                                               std::move(token), std::move(endpoints));
  // Set before the backend takes the core, so no operation can run without the configured limit.
  core->content_limit = config_.content_limit;
  return std::make_shared<SharepointBackend>(std::move(core));
}

storage::Result<storage::Operator> build_sharepoint_operator(const storage::ServiceUri& uri) {
  auto config = SharepointServiceConfig::from_uri(uri);
  if (!config) return std::move(config).error();
  return build_operator(std::move(*config));
}

storage::Result<storage::Operator> build_operator(SharepointServiceConfig config) {
  auto backend = SharepointBuilder(std::move(config)).build();
  if (!backend) return std::move(backend).error();
  return storage::Operator(std::move(*backend));
}

// Each call of the registered function builds a core of its own, so operators made from separate
// URIs share neither token nor anchor.
void register_sharepoint_service(storage::Registry& registry) {
  registry.register_service(std::string(kScheme), &build_sharepoint_operator);
}

// ---- The operation table ----

std::string SharepointBackend::debug_text() const {
  return fmt::format("SharepointBackend {{ core: {} }}", core_->debug_text());
}

storage::Result<void> SharepointBackend::create_dir(const storage::Context& ctx,
                                                    const std::string& path) {
  // The root is taken as existing, and it has no name under which a folder could be created.
  if (path == "/") return {};
  auto response = core_->create_folder(ctx, path);
  if (!response) return std::move(response).error();
  // Token renewal and waiting for a busy service have happened inside the core by now, so this
  // status is the final one. Both 200 and 201 count as success, as they do in ensure_folder_item.
  if (response->status != 200 && response->status != 201) return parse_error(*response, "");
  return {};
}

storage::Result<storage::Metadata> SharepointBackend::stat(const storage::Context& ctx,
                                                           const std::string& path,
                                                           const storage::StatOptions& options) {
  return core_->stat_item(ctx, path, options.if_none_match, options.version);
}

storage::Result<std::unique_ptr<storage::Reader>> SharepointBackend::read(
    const storage::Context& ctx, const std::string& path, const storage::ReadOptions& options) {
  return std::unique_ptr<storage::Reader>(
      std::make_unique<SharepointReader>(core_, ctx, path, options));
}

storage::Result<std::unique_ptr<storage::OneShotWriter>> SharepointBackend::write(
    const storage::Context& ctx, const std::string& path, const storage::WriteOptions& options) {
  return std::unique_ptr<storage::OneShotWriter>(
      std::make_unique<SharepointWriter>(core_, ctx, path, options));
}

storage::Result<std::unique_ptr<storage::OneShotDeleter>> SharepointBackend::deleter(
    const storage::Context& ctx) {
  return std::unique_ptr<storage::OneShotDeleter>(std::make_unique<SharepointDeleter>(core_, ctx));
}

storage::Result<std::unique_ptr<storage::PageLister>> SharepointBackend::list(
    const storage::Context& ctx, const std::string& path, const storage::ListOptions& options) {
  return std::unique_ptr<storage::PageLister>(
      std::make_unique<SharepointLister>(core_, ctx, path, options));
}

storage::Result<void> SharepointBackend::copy(const storage::Context& ctx, const std::string& from,
                                              const std::string& to, const storage::CopyOptions&) {
  return core_->copy(ctx, from, to);
}

storage::Result<void> SharepointBackend::rename(const storage::Context& ctx,
                                                const std::string& from, const std::string& to,
                                                const storage::RenameOptions&) {
  // Without this check the move would ask Graph to replace an item with itself.
  if (from == to) return {};
  return core_->move_item(ctx, from, to);
}

storage::Result<storage::PresignedRequest> SharepointBackend::presign(const storage::Context&,
                                                                      const std::string&,
                                                                      storage::Operation,
                                                                      std::chrono::seconds) {
  return storage::unsupported_error();
}

// ---- Delete ----

storage::Result<void> SharepointDeleter::delete_once(std::string path,
                                                     const storage::DeleteOptions&) {
  // A failed Result means that no reply was obtained; an HTTP error status arrives as a normal
  // reply and is judged below.
  auto response = core_->delete_item(ctx_, path);
  if (!response) return std::move(response).error();
  // An item that is already gone is no failure.
  if (response->status == 204 || response->status == 404) return {};
  return parse_error(*response, "");
}

}  // namespace vorn::sharepoint
