// Inside the SharePoint service: the Graph records, the shared core (token, anchor, addressing,
// request routines), the backend and its plug-in objects. Only the service and its tests
// include this; everyone else goes through sharepoint.h and the storage layer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "net/paging.h"
#include "services/sharepoint/sharepoint.h"

namespace vorn::sharepoint {

// ---- Graph records ----

struct ParentReference {
  std::string drive_id;
  std::optional<std::string> id;
  std::optional<std::string> path;
};

struct Folder {
  std::int32_t child_count = 0;
};

struct File {
  std::string mime_type;
};

using ItemType = std::variant<Folder, File>;

struct SharePointItemVersion {
  std::string id;
  std::string last_modified_date_time;
  std::int64_t size = 0;
};

struct SharePointItem {
  std::string id;
  std::string name;
  std::string last_modified_date_time;
  std::optional<std::string> e_tag;
  std::int64_t size = 0;
  ParentReference parent_reference;
  std::optional<std::vector<SharePointItemVersion>> versions;
  ItemType item_type;

  bool is_folder() const { return std::holds_alternative<Folder>(item_type); }
};

struct GraphApiSharePointListResponse {
  std::optional<std::string> next_link;
  std::vector<SharePointItem> value;
};

struct GraphApiSharePointVersionsResponse {
  std::vector<SharePointItemVersion> value;
};

struct SharePointUploadSessionCreationResponseBody {
  std::string upload_url;
  std::string expiration_date_time;
};

struct AnchorParentReference {
  std::string drive_id;
};

struct SharePointAnchorItem {
  std::string id;
  std::string name;
  AnchorParentReference parent_reference;
};

struct GraphOAuthRefreshTokenResponseBody {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_in = 0;
};

struct SharePointMonitorStatus {
  double percentage_complete = 0;
  std::string status;
  // What Graph says about a failed job, when it says anything.
  std::optional<Json> error;
};

// Each reads one whole reply body: exactly one value (127 levels of nesting at most) and then
// only white space. The failure is the reader's message with its line and column.
Result<SharePointItem> parse_sharepoint_item(std::string_view body);
Result<GraphApiSharePointListResponse> parse_list_response(std::string_view body);
Result<GraphApiSharePointVersionsResponse> parse_versions_response(std::string_view body);
Result<SharePointUploadSessionCreationResponseBody> parse_upload_session_response(
    std::string_view body);
Result<SharePointAnchorItem> parse_anchor_item(std::string_view body);
Result<GraphOAuthRefreshTokenResponseBody> parse_refresh_token_response(std::string_view body);
Result<SharePointMonitorStatus> parse_monitor_status(std::string_view body);

// Compact request bodies with their keys in the fixed order; the conflict behaviour is always
// "replace".
std::string create_folder_request_body(std::string_view name);
std::string move_item_request_body(std::string_view drive_id, std::string_view parent_id,
                                   std::string_view name);
std::string upload_session_request_body(std::string_view name);

// ---- Helpers ----

// Base64 with the URL-safe alphabet, no padding.
std::string base64_url_encode(std::string_view bytes);
// Letters, digits and ! ' ( ) * - . / _ ~ stay; every other byte becomes %XX (upper case).
std::string percent_encode_path(std::string_view text);

// A reply the operation does not accept, as a storage error: the kind and temporary mark by the
// status, the body as the message, and the response context ("uri": the request's URL without
// its query; "response": the head without Set-Cookie, WWW-Authenticate, Proxy-Authenticate).
storage::Error parse_error(const net::Response& response, std::string_view request_url);
// Unexpected "deserialize json" with the reader's failure as source.
storage::Error deserialize_error(const vorn::Error& failure);
// Unexpected "serialize json".
storage::Error serialize_error(std::string_view failure);

// ---- The shared core ----

struct SharePointTokenState {
  std::string tenant_id = "common";
  std::string client_id;
  std::string client_secret;
  std::string refresh_token;
  std::string access_token;
  storage::Timestamp expires_at = kEarliest;
  // How a refused fixed token is renewed (none: it is not).
  TokenRenewal renew;

  // The ends of the time type; a fixed token expires at the latest.
  static constexpr storage::Timestamp kEarliest{-377705023201, 0};
  static constexpr storage::Timestamp kLatest{253402207200, 999999999};
};

// The two base addresses every URL of the service starts from.
struct Endpoints {
  std::string graph_root;
  std::string identity_base;
};

// How a copy job is watched: one poll per interval, at most `max_polls`.
struct CopyMonitorPolicy {
  std::chrono::milliseconds interval{1000};
  int max_polls = 3600;
};

class SharePointCore {
 public:
  SharePointCore(storage::Capability capability, std::string root, std::string folder_url,
                 storage::ServiceInfo info, SharePointTokenState token, Endpoints endpoints);

  const storage::Capability& capability() const { return capability_; }
  const std::string& root() const { return root_; }
  const std::string& folder_url() const { return folder_url_; }
  const storage::ServiceInfo& info() const { return info_; }
  const Endpoints& endpoints() const { return endpoints_; }
  // folder_url and root only: never the token state or the anchor.
  std::string debug_text() const;

  // Adds "Authorization: Bearer ..." when the request goes to the Graph root's origin, renewing
  // the token first when it has run out; a request for any other origin leaves without one.
  storage::Result<void> sign(const storage::Context& ctx, storage::HttpRequest& request);

  // The anchor item's URL, resolving the folder URL on first use (once per core).
  storage::Result<std::string> resolve_anchor(const storage::Context& ctx);
  std::string item_url(std::string_view anchor, std::string_view path) const;
  std::string children_url(std::string_view anchor, std::string_view path) const;
  storage::Result<storage::HttpRequest> list_children(std::string_view anchor,
                                                      std::string_view path,
                                                      std::optional<std::size_t> limit) const;

  // The request routines hand the reply back unjudged.
  storage::Result<net::Response> get_item(const storage::Context& ctx, std::string_view path);
  storage::Result<net::Response> create_folder(const storage::Context& ctx, std::string_view path);
  storage::Result<net::Response> delete_item(const storage::Context& ctx, std::string_view path);

  storage::Result<storage::Metadata> stat_item(const storage::Context& ctx, std::string_view path,
                                               const std::optional<std::string>& if_none_match,
                                               const std::optional<std::string>& version);
  storage::Result<SharePointItem> ensure_folder_item(const storage::Context& ctx,
                                                     std::string_view path);
  storage::Result<void> move_item(const storage::Context& ctx, std::string_view from,
                                  std::string_view to);
  storage::Result<void> copy(const storage::Context& ctx, std::string_view from,
                             std::string_view to);
  storage::Result<void> monitor_copy(const storage::Context& ctx, const std::string& url);

  // Sends a request, signed when it goes to Graph (`sign`), and reads the whole reply, at most a
  // JSON reply's worth. A 429 or 503 is sent again up to five times after the wait it asks for
  // (at most a minute) or the back-off; a 401 on the token renews it once and sends again.
  storage::Result<net::Response> send_signed(const storage::Context& ctx,
                                             storage::HttpRequest request, bool sign = true);
  // The same for content: returns once the head of the answer is in, its body unread.
  storage::Result<std::unique_ptr<net::ResponseStream>> fetch_signed(const storage::Context& ctx,
                                                                     storage::HttpRequest request);
  // After Graph refused `refused`: a new token when one can be had (true), else false.
  storage::Result<bool> renew_refused_token(const storage::Context& ctx,
                                            const std::string& refused);

  // For tests: the clock signing compares expiries with, the waits between attempts, and the
  // copy monitor's pacing.
  std::function<storage::Timestamp()> clock = &storage::Timestamp::now;
  std::function<void(std::chrono::milliseconds)> pause = &wait_between_attempts;
  CopyMonitorPolicy copy_monitor;
  // The most a download without an announced length may bring.
  std::uint64_t content_limit = kContentLimit;

  static void wait_between_attempts(std::chrono::milliseconds wait);

 private:
  storage::Result<void> refresh_token(const storage::Context& ctx);
  // PATCH of `from` into `folder` under `name`, replacing what is there.
  storage::Result<void> patch_move(const storage::Context& ctx, std::string_view from,
                                   const SharePointItem& folder, std::string_view name);
  // Starts the copy job of `from` into `folder` under `name`; returns the monitor URL.
  storage::Result<std::string> start_copy(const storage::Context& ctx, std::string_view from,
                                          const SharePointItem& folder, std::string_view name);
  std::string anchor_url() const;

  const storage::Capability capability_;
  const std::string root_;
  const std::string folder_url_;
  const storage::ServiceInfo info_;
  const Endpoints endpoints_;
  const net::Url graph_origin_;

  std::mutex token_lock_;
  SharePointTokenState token_;

  std::mutex anchor_lock_;
  std::atomic<bool> anchor_set_{false};
  std::string drive_id_;
  std::string item_id_;
};

// Entry metadata of an item as listings, stats and uploads report it.
storage::Result<storage::Metadata> item_metadata(const SharePointItem& item);

// ---- The backend and its objects ----

class SharepointBackend : public storage::Backend {
 public:
  explicit SharepointBackend(std::shared_ptr<SharePointCore> core) : core_(std::move(core)) {}

  const std::shared_ptr<SharePointCore>& core() const { return core_; }

  std::string debug_text() const override;
  storage::ServiceInfo info() const override { return core_->info(); }
  storage::Capability capability() const override { return core_->capability(); }

  storage::Result<void> create_dir(const storage::Context& ctx, const std::string& path) override;
  storage::Result<storage::Metadata> stat(const storage::Context& ctx, const std::string& path,
                                          const storage::StatOptions& options) override;
  storage::Result<std::unique_ptr<storage::Reader>> read(
      const storage::Context& ctx, const std::string& path,
      const storage::ReadOptions& options) override;
  storage::Result<std::unique_ptr<storage::OneShotWriter>> write(
      const storage::Context& ctx, const std::string& path,
      const storage::WriteOptions& options) override;
  storage::Result<std::unique_ptr<storage::OneShotDeleter>> deleter(
      const storage::Context& ctx) override;
  storage::Result<std::unique_ptr<storage::PageLister>> list(
      const storage::Context& ctx, const std::string& path,
      const storage::ListOptions& options) override;
  storage::Result<void> copy(const storage::Context& ctx, const std::string& from,
                             const std::string& to, const storage::CopyOptions& options) override;
  storage::Result<void> rename(const storage::Context& ctx, const std::string& from,
                               const std::string& to,
                               const storage::RenameOptions& options) override;
  storage::Result<storage::PresignedRequest> presign(const storage::Context& ctx,
                                                     const std::string& path,
                                                     storage::Operation operation,
                                                     std::chrono::seconds expire) override;

 private:
  std::shared_ptr<SharePointCore> core_;
};

// What the service declares to the layer.
storage::Capability sharepoint_capability();

class SharepointDeleter : public storage::OneShotDeleter {
 public:
  SharepointDeleter(std::shared_ptr<SharePointCore> core, storage::Context ctx)
      : core_(std::move(core)), ctx_(std::move(ctx)) {}
  storage::Result<void> delete_once(std::string path,
                                    const storage::DeleteOptions& options) override;

 private:
  std::shared_ptr<SharePointCore> core_;
  storage::Context ctx_;
};

class SharepointLister : public storage::PageLister {
 public:
  SharepointLister(std::shared_ptr<SharePointCore> core, storage::Context ctx, std::string path,
                   storage::ListOptions options)
      : core_(std::move(core)),
        ctx_(std::move(ctx)),
        path_(std::move(path)),
        options_(std::move(options)) {}
  storage::Result<void> next_page(storage::PageContext& page) override;

 private:
  std::shared_ptr<SharePointCore> core_;
  storage::Context ctx_;
  std::string path_;
  storage::ListOptions options_;
  net::PageGuard guard_;
};

class SharepointReader : public storage::Reader {
 public:
  SharepointReader(std::shared_ptr<SharePointCore> core, storage::Context ctx, std::string path,
                   storage::ReadOptions options)
      : core_(std::move(core)),
        ctx_(std::move(ctx)),
        path_(std::move(path)),
        options_(std::move(options)) {}
  storage::Result<storage::ReadResult> read(const storage::ByteRange& range) override;

 private:
  std::shared_ptr<SharePointCore> core_;
  storage::Context ctx_;
  std::string path_;
  storage::ReadOptions options_;
};

// Content of up to this many bytes goes in one request; more through an upload session.
inline constexpr std::uint64_t kSingleUploadLimit = 4'194'304;
inline constexpr std::uint64_t kFragmentSize = 3'932'160;

class SharepointWriter : public storage::OneShotWriter {
 public:
  SharepointWriter(std::shared_ptr<SharePointCore> core, storage::Context ctx, std::string path,
                   storage::WriteOptions options)
      : core_(std::move(core)),
        ctx_(std::move(ctx)),
        path_(std::move(path)),
        options_(std::move(options)) {}
  storage::Result<storage::Metadata> write_once(const storage::Buffer& content) override;

 private:
  storage::Result<storage::Metadata> upload_in_one(const storage::Buffer& content);
  storage::Result<storage::Metadata> upload_in_session(const storage::Buffer& content);

  std::shared_ptr<SharePointCore> core_;
  storage::Context ctx_;
  std::string path_;
  storage::WriteOptions options_;
};

}  // namespace vorn::sharepoint
