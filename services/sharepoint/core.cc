// The shared core of one service instance: signing, the folder anchor, item addressing and the
// item requests (get, stat, create folder, move, copy, delete).
#include <thread>

#include "core/names.h"
#include "fmt/format.h"
#include "net/retry.h"
#include "services/sharepoint/core.h"

namespace vorn::sharepoint {
namespace {

// Builds, signs and sends the Graph requests of one service instance and turns the replies into
// items, metadata or errors. An item request first needs the anchor, which resolve_anchor looks up
// from folder_url; item_url adds root and path to it. send_signed and fetch_signed then go through
// send_with_retries, which signs each attempt. Threads share the token under token_lock_, and the
// anchor under anchor_lock_ and an atomic flag. Move and copy combine these steps: check the
// source, make sure of the target folder, then patch the item or start a job and poll it.
constexpr std::string_view kItemSelect =
    "$select=id,name,lastModifiedDateTime,eTag,size,parentReference,folder,file";
// Already percent-encoded, because it goes into the form body as it stands; encoding it again
// would turn %20 into %2520. offline_access is the scope that makes the identity service issue
// refresh tokens.
constexpr std::string_view kRefreshScope = "offline_access%20Sites.ReadWrite.All";

bool is_success(int status) { return status >= 200 && status <= 299; }

// Escapes quotes and backslashes so that the end of the value stays clear in debug text: a"b is
// shown as "a\"b".
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Every byte a visible character, a tab or from 0x80 up: what a header may carry.
bool header_safe(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// An address that does not parse gives a default Url instead of an error, since the constructor
// that calls this has no way to return one.
net::Url origin_of(const std::string& url) {
  auto parsed = net::parse_absolute_url(url);
  return parsed ? *parsed : net::Url{};
}

// Graph's "too many requests" and "service unavailable": worth the wait it asks for.
constexpr int kMaxRetries = 5;
bool is_retried_status(int status) { return status == 429 || status == 503; }

// The service's own Retry-After goes first. Without a usable one the wait comes from the backoff
// for this retry number, which is 1 on the first retry.
std::chrono::milliseconds wait_before_retry(const net::Headers& headers, int retry) {
  if (auto seconds = net::parse_retry_after(headers.get("Retry-After"))) {
    return net::retry_after_wait(*seconds);
  }
  return std::chrono::milliseconds(
      net::retry_backoff_ms(static_cast<std::uint32_t>(retry), net::system_clock()));
}

// The token a signed request carries, or none.
std::optional<std::string> bearer_of(const storage::HttpRequest& request) {
  auto auth = request.request.headers.get("Authorization");
  if (!auth || !auth->starts_with("Bearer ")) return std::nullopt;
  // 7 is the length of "Bearer " with its space, so what is left is the bare token, as
  // renew_refused_token compares it.
  return std::string(auth->substr(7));
}

// The two overloads let send_with_retries read status and headers in the same way from a reply
// held in memory and from an open stream.
const net::Response& head_of(const net::Response& response) { return response; }
const net::Response& head_of(const std::unique_ptr<net::ResponseStream>& stream) {
  return stream->head();
}

// Compares with the distance left to kLatest before adding, so the sum cannot overflow. Were
// kLatest 100 and t 90, 20 more seconds would give kLatest, while 10 would be added normally.
storage::Timestamp add_seconds(storage::Timestamp t, std::int64_t seconds) {
  constexpr std::int64_t kLatest = SharePointTokenState::kLatest.seconds;
  if (seconds > kLatest - t.seconds) return SharePointTokenState::kLatest;
  return storage::Timestamp{t.seconds + seconds, t.nanos};
}

}  // namespace

// graph_origin_ is computed from endpoints_, not from the parameter, which has been moved from by
// then. Members are initialised in the order the class declares them, so endpoints_ must be
// declared before graph_origin_.
SharePointCore::SharePointCore(storage::Capability capability, std::string root,
                               std::string folder_url, storage::ServiceInfo info,
                               SharePointTokenState token, Endpoints endpoints)
    : capability_(capability),
      root_(std::move(root)),
      folder_url_(std::move(folder_url)),
      info_(std::move(info)),
      endpoints_(std::move(endpoints)),
      graph_origin_(origin_of(endpoints_.graph_root)),
      token_(std::move(token)) {}

// Only the folder address and root are printed; the token state stays out of debug text and is
// covered by the two dots.
std::string SharePointCore::debug_text() const {
  return fmt::format("SharePointCore {{ folder_url: {}, root: {}, .. }}", debug_quoted(folder_url_),
                     debug_quoted(root_));
}

// ---- Signing ----

storage::Result<void> SharePointCore::refresh_token(const storage::Context& ctx) {
  // The caller must hold token_lock_, as sign and renew_refused_token do. The request goes
  // straight to http_send: by way of send_signed it would reach sign, which takes the same lock.
  std::string url = fmt::format("{}/{}/oauth2/v2.0/token", endpoints_.identity_base,
                                percent_encode_path(token_.tenant_id));
  std::string body = fmt::format(
      "client_id={}&client_secret={}&scope={}&refresh_token={}&grant_type=refresh_token",
      percent_encode_path(token_.client_id), percent_encode_path(token_.client_secret),
      kRefreshScope, percent_encode_path(token_.refresh_token));
  auto request = storage::RequestBuilder("POST", url)
                     .header("Content-Type", "application/x-www-form-urlencoded")
                     .finish(std::move(body));
  if (!request) return std::move(request).error();
  auto response = storage::http_send(ctx, std::move(*request));
  if (!response) return std::move(response).error();
  if (response->status != 200) return parse_error(*response, url);
  auto reply = parse_refresh_token_response(response->body);
  if (!reply) return deserialize_error(reply.error());
  token_.access_token = std::move(reply->access_token);
  // The refresh token from the reply replaces the one just used, so the next renewal sends the
  // newer one.
  token_.refresh_token = std::move(reply->refresh_token);
  // The token counts as expired two minutes early, so that it does not run out on its way to
  // Graph: an expires_in of 3600 gives 3480 seconds of use. The cap keeps the unsigned value
  // within int64 before the cast, and add_seconds then limits the sum.
  token_.expires_at = add_seconds(
      clock(),
      static_cast<std::int64_t>(std::min<std::uint64_t>(reply->expires_in, INT64_MAX / 2)) - 120);
  if (!header_safe(token_.access_token)) {
    return storage::Error(storage::ErrorKind::kUnexpected,
                          "Fetched access_token is invalid as a header value");
  }
  return {};
}

// Puts a current token on the request, fetching one first if none is held or the held one has
// expired. For a URL outside the Graph origin it succeeds without adding a header, so success does
// not mean that the request carries a token.
storage::Result<void> SharePointCore::sign(const storage::Context& ctx,
                                           storage::HttpRequest& request) {
  // Removed before the origin check, so a header set earlier cannot travel to another origin
  // either.
  request.request.headers.remove("Authorization");
  // The token belongs to Graph: a URL on any other origin is requested without it.
  auto url = net::parse_absolute_url(request.request.url);
  if (!url || !net::same_origin(*url, graph_origin_)) return {};
  // The lock stays held during a refresh. Requests that arrive meanwhile wait here and then find
  // the new token, instead of each spending the refresh token again.
  std::lock_guard lock(token_lock_);
  if (token_.access_token.empty() || !(clock() < token_.expires_at)) {
    if (auto refreshed = refresh_token(ctx); !refreshed) return refreshed;
  } else if (!header_safe(token_.access_token)) {
    return storage::Error(storage::ErrorKind::kUnexpected,
                          "access_token must be valid header value");
  }
  request.request.headers.set("Authorization", "Bearer " + token_.access_token);
  return {};
}

// Answers whether another attempt makes sense: true when the held token now differs from the
// refused one or has just been refreshed, false when no other token can be had. An error means
// that the renewal itself failed.
storage::Result<bool> SharePointCore::renew_refused_token(const storage::Context& ctx,
                                                          const std::string& refused) {
  std::lock_guard lock(token_lock_);
  // Another request renewed it meanwhile.
  if (token_.access_token != refused) return true;
  if (!token_.refresh_token.empty()) {
    if (auto refreshed = refresh_token(ctx); !refreshed) return std::move(refreshed).error();
    return true;
  }
  // With neither a refresh token nor a renew callback the refused token is all there is, and the
  // caller passes the 401 on.
  if (!token_.renew) return false;
  auto fresh = token_.renew(refused);
  if (!fresh) return std::move(fresh).error();
  // The same token again would only be refused again.
  if (*fresh == refused) return false;
  // Checked before it is stored, so an unusable token leaves the state as it was.
  if (!header_safe(*fresh)) {
    return storage::Error(storage::ErrorKind::kUnexpected,
                          "Fetched access_token is invalid as a header value");
  }
  token_.access_token = std::move(*fresh);
  token_.expires_at = SharePointTokenState::kLatest;
  return true;
}

void SharePointCore::wait_between_attempts(std::chrono::milliseconds wait) {
  std::this_thread::sleep_for(wait);
}

namespace {

// One road for every request: sign, send, and go again after a refused token (once) or a busy
// service (up to kMaxRetries times). `send` hands back the reply or its failure.
template <class Reply, class Send>
storage::Result<Reply> send_with_retries(SharePointCore& core, const storage::Context& ctx,
                                         const storage::HttpRequest& request, bool sign,
                                         const Send& send) {
  // Renewal and busy waits are counted apart, and renewing uses up no retry. At most seven
  // attempts are sent: the first, five after busy replies and one after a 401.
  bool renewed = false;
  for (int retry = 0;;) {
    // send consumes the request it is given, so each round starts from a fresh copy, which sign
    // can then give the token valid at that moment.
    storage::HttpRequest attempt = request;
    if (sign) {
      if (auto signed_ok = core.sign(ctx, attempt); !signed_ok) {
        return std::move(signed_ok).error();
      }
    }
    // Read before the attempt is moved away. It names the exact token that was refused, which lets
    // renew_refused_token see whether another thread has replaced it. A request that went out
    // without a token has none, and its 401 is returned as it is.
    const std::optional<std::string> bearer = bearer_of(attempt);
    storage::Result<Reply> reply = send(std::move(attempt));
    if (!reply) return reply;
    const net::Response& head = head_of(*reply);
    if (head.status == 401 && bearer && !renewed) {
      renewed = true;
      auto again = core.renew_refused_token(ctx, *bearer);
      if (!again) return std::move(again).error();
      // If no newer token was found, control falls through to the return below and the caller gets
      // the 401 reply.
      if (*again) continue;
    } else if (is_retried_status(head.status) && retry < kMaxRetries) {
      ++retry;
      // head refers into reply, so the wait must be worked out from its headers before reply is
      // overwritten. After that, head must not be used again in this round.
      const auto wait = wait_before_retry(head.headers, retry);
      reply = storage::Result<Reply>(storage::Error());  // the answer goes before the wait
      core.pause(wait);
      continue;
    }
    return reply;
  }
}

}  // namespace

storage::Result<net::Response> SharePointCore::send_signed(const storage::Context& ctx,
                                                           storage::HttpRequest request,
                                                           bool sign) {
  // Replies read whole are JSON: bounded like every outside service's.
  request.request.body_limit = net::kServiceReplyLimit;
  return send_with_retries<net::Response>(
      *this, ctx, request, sign,
      [&](storage::HttpRequest attempt) { return storage::http_send(ctx, std::move(attempt)); });
}

// Gives back the reply as a stream, so no body limit is set here. The retry loop looks only at
// status and headers, which leaves the body unread for the caller.
storage::Result<std::unique_ptr<net::ResponseStream>> SharePointCore::fetch_signed(
    const storage::Context& ctx, storage::HttpRequest request) {
  return send_with_retries<std::unique_ptr<net::ResponseStream>>(
      *this, ctx, request, true,
      [&](storage::HttpRequest attempt) { return storage::http_fetch(ctx, std::move(attempt)); });
}

// ---- Anchor and addressing ----

std::string SharePointCore::anchor_url() const {
  // Valid only once anchor_set_ is true, because both ids are filled in by resolve_anchor.
  return fmt::format("{}/drives/{}/items/{}", endpoints_.graph_root, drive_id_, item_id_);
}

// Finds the drive and item id of the shared folder with one request and keeps them from then on. A
// failure stores nothing, so the next caller tries again.
storage::Result<std::string> SharePointCore::resolve_anchor(const storage::Context& ctx) {
  // The acquire load pairs with the release store below: a thread that sees true also sees both
  // ids and can read them without the lock.
  if (anchor_set_.load(std::memory_order_acquire)) return anchor_url();
  // One resolution at a time; a caller that waited finds the anchor set, or tries itself.
  std::lock_guard lock(anchor_lock_);
  // Asked again under the lock, because another thread may have finished while this one waited.
  // send_signed takes token_lock_ while anchor_lock_ is held, so code that holds token_lock_ must
  // not call resolve_anchor; the opposite order could deadlock.
  if (anchor_set_.load(std::memory_order_acquire)) return anchor_url();
  // Graph addresses a shared item by "u!" followed by the base64url form of its sharing URL.
  std::string url = fmt::format("{}/shares/u!{}/driveItem?$select=id,name,parentReference",
                                endpoints_.graph_root, base64_url_encode(folder_url_));
  auto request =
      storage::RequestBuilder("GET", url).tag(storage::Operation::kStat, "ResolveShare").finish();
  if (!request) return std::move(request).error();
  auto response = send_signed(ctx, std::move(*request));
  if (!response) return std::move(response).error();
  if (!is_success(response->status)) {
    return parse_error(*response, url)
        .with_context("folder_url", folder_url_)
        .with_operation("resolve_anchor");
  }
  auto anchor = parse_anchor_item(response->body);
  if (!anchor) return deserialize_error(anchor.error());
  drive_id_ = std::move(anchor->parent_reference.drive_id);
  item_id_ = std::move(anchor->id);
  // Must stay after both id assignments, since readers on the fast path take the flag as proof
  // that the ids are complete.
  anchor_set_.store(true, std::memory_order_release);
  return anchor_url();
}

// Joins anchor, root and path into Graph's path addressing. Root "/team/docs/" and path "a/b.txt"
// give the anchor followed by ":/team/docs/a/b.txt". The path must be relative, with "/" alone
// standing for the root.
std::string SharePointCore::item_url(std::string_view anchor, std::string_view path) const {
  // With no root and no path the folder is the anchor itself, which is addressed by id without a
  // colon.
  if (root_ == "/" && (path.empty() || path == "." || path == "/")) return std::string(anchor);
  std::string joined = path == "/" ? root_ : root_ + std::string(path);
  // Folder paths end in a slash in this service but not in the address: root "/team/docs/" with
  // path "/" becomes ":/team/docs".
  if (joined.ends_with('/')) joined.pop_back();
  return fmt::format("{}:{}", anchor, percent_encode_path(joined));
}

// A path address must be closed with a second colon before a further segment, as in
// "anchor:/docs:/children"; the bare anchor takes "/children" directly.
std::string SharePointCore::children_url(std::string_view anchor, std::string_view path) const {
  std::string item = item_url(anchor, path);
  if (item == anchor) return fmt::format("{}/children?{}", item, kItemSelect);
  return fmt::format("{}:/children?{}", item, kItemSelect);
}

storage::Result<storage::HttpRequest> SharePointCore::list_children(
    std::string_view anchor, std::string_view path, std::optional<std::size_t> limit) const {
  std::string url = children_url(anchor, path);
  // children_url has already opened the query with $select, so the limit is joined with an
  // ampersand.
  if (limit) url += fmt::format("&$top={}", *limit);
  return storage::RequestBuilder("GET", std::move(url))
      .tag(storage::Operation::kList, "ListChildren")
      .finish();
}

// ---- Item requests ----

storage::Result<net::Response> SharePointCore::get_item(const storage::Context& ctx,
                                                        std::string_view path) {
  // Each status that outlasts the retries comes back as a reply, not as an error, because callers
  // such as ensure_folder_item and copy need to tell a 404 from other failures.
  auto anchor = resolve_anchor(ctx);
  if (!anchor) return std::move(anchor).error();
  auto request =
      storage::RequestBuilder("GET", fmt::format("{}?{}", item_url(*anchor, path), kItemSelect))
          .tag(storage::Operation::kStat, "GetItem")
          .finish();
  if (!request) return std::move(request).error();
  return send_signed(ctx, std::move(*request));
}

storage::Result<storage::Metadata> item_metadata(const SharePointItem& item) {
  storage::Metadata m;
  m.mode = item.is_folder() ? storage::EntryMode::kDir : storage::EntryMode::kFile;
  // The size is signed in the item and unsigned in the metadata, so a negative one becomes 0
  // instead of a huge number.
  m.content_length = item.size > 0 ? static_cast<std::uint64_t>(item.size) : 0;
  m.etag = item.e_tag;
  // A timestamp that cannot be read fails the whole conversion; the metadata is not returned
  // without its time.
  auto modified = storage::parse_timestamp(item.last_modified_date_time);
  if (!modified) return std::move(modified).error();
  m.last_modified = *modified;
  return m;
}

// Fetches one item and converts it with item_metadata. Both conditions are optional; a 304 reply
// to if_none_match is outside the 2xx range and so leaves through parse_error.
storage::Result<storage::Metadata> SharePointCore::stat_item(
    const storage::Context& ctx, std::string_view path,
    const std::optional<std::string>& if_none_match, const std::optional<std::string>& version) {
  auto anchor = resolve_anchor(ctx);
  if (!anchor) return std::move(anchor).error();
  std::string url = item_url(*anchor, path);
  // The version list is requested only when it is needed, to be searched below for the wanted id.
  if (version) url += "?$expand=versions($select=id,size,lastModifiedDateTime)";
  storage::RequestBuilder builder("GET", url);
  if (if_none_match) builder.header("if-none-match", *if_none_match);
  auto request = builder.tag(storage::Operation::kStat, "GetItem").finish();
  if (!request) return std::move(request).error();
  auto response = send_signed(ctx, std::move(*request));
  if (!response) return std::move(response).error();
  if (!is_success(response->status)) return parse_error(*response, url);
  auto item = parse_sharepoint_item(response->body);
  if (!item) return deserialize_error(item.error());
  if (version) {
    bool found = false;
    for (const auto& v : item->versions.value_or(std::vector<SharePointItemVersion>{})) {
      if (v.id == *version) {
        found = true;
        break;
      }
    }
    // The item itself exists at this point, but a missing version is still reported as kNotFound.
    // A reply without a version list counts as an empty one and ends here too.
    if (!found) {
      return storage::Error(storage::ErrorKind::kNotFound, "cannot find this version of the item");
    }
  }
  auto meta = item_metadata(*item);
  if (!meta) return meta;
  if (version) meta->version = *version;
  return meta;
}

// Posts to the children of the parent, so one call creates one level. For "a/b/" the request goes
// to the children of "a" with the name "b". The status is left for the caller to judge.
storage::Result<net::Response> SharePointCore::create_folder(const storage::Context& ctx,
                                                             std::string_view path) {
  auto anchor = resolve_anchor(ctx);
  if (!anchor) return std::move(anchor).error();
  std::string name = storage::base_name(path);
  // A folder's base name may carry the closing slash, which belongs to the path and not to the
  // name sent to Graph.
  if (name.ends_with('/')) name.pop_back();
  auto request = storage::RequestBuilder("POST", children_url(*anchor, storage::parent_path(path)))
                     .header("Content-Type", "application/json")
                     .tag(storage::Operation::kCreateDir, "CreateFolder")
                     .finish(create_folder_request_body(name));
  if (!request) return std::move(request).error();
  return send_signed(ctx, std::move(*request));
}

storage::Result<net::Response> SharePointCore::delete_item(const storage::Context& ctx,
                                                           std::string_view path) {
  auto anchor = resolve_anchor(ctx);
  if (!anchor) return std::move(anchor).error();
  auto request = storage::RequestBuilder("DELETE", item_url(*anchor, path))
                     .tag(storage::Operation::kDelete, "DeleteItem")
                     .finish();
  if (!request) return std::move(request).error();
  return send_signed(ctx, std::move(*request));
}

// Returns the folder at path, creating it if the lookup says 404. Move and copy need the item and
// not just its existence, because they name their destination by drive id and folder id.
storage::Result<SharePointItem> SharePointCore::ensure_folder_item(const storage::Context& ctx,
                                                                   std::string_view path) {
  auto found = get_item(ctx, path);
  if (!found) return std::move(found).error();
  const net::Response* reply = &*found;
  // Declared outside the branch because reply may point to it until the body is parsed below.
  storage::Result<net::Response> created = net::Response{};
  if (found->status == 404) {
    created = create_folder(ctx, path);
    if (!created) return std::move(created).error();
    if (created->status != 200 && created->status != 201) {
      return parse_error(*created, "");
    }
    reply = &*created;
  } else if (found->status != 200) {
    return parse_error(*found, "");
  }
  auto item = parse_sharepoint_item(reply->body);
  if (!item) return deserialize_error(item.error());
  return std::move(*item);
}

// Moves and renames in one PATCH: the body names the destination folder and the new name, while
// the URL names the item as it is now.
storage::Result<void> SharePointCore::patch_move(const storage::Context& ctx, std::string_view from,
                                                 const SharePointItem& folder,
                                                 std::string_view name) {
  std::string body = move_item_request_body(folder.parent_reference.drive_id, folder.id, name);
  auto anchor = resolve_anchor(ctx);
  if (!anchor) return std::move(anchor).error();
  // conflictBehavior=replace lets the move take the place of an existing item with that name; the
  // last step of copy depends on it. $select=id keeps the reply small, since only its status is
  // read.
  std::string url = fmt::format("{}?@microsoft.graph.conflictBehavior=replace&$select=id",
                                item_url(*anchor, from));
  auto request = storage::RequestBuilder("PATCH", url)
                     .header("Content-Type", "application/json")
                     .tag(storage::Operation::kRename, "MoveItem")
                     .finish(std::move(body));
  if (!request) return std::move(request).error();
  auto response = send_signed(ctx, std::move(*request));
  if (!response) return std::move(response).error();
  if (response->status != 200) return parse_error(*response, url);
  return {};
}

storage::Result<void> SharePointCore::move_item(const storage::Context& ctx, std::string_view from,
                                                std::string_view to) {
  // The source is looked up before the destination folder, so a missing source does not leave a
  // newly created folder behind.
  auto source = get_item(ctx, from);
  if (!source) return std::move(source).error();
  if (!is_success(source->status)) {
    return storage::Error(storage::ErrorKind::kNotFound, "source not found");
  }
  auto folder = ensure_folder_item(ctx, storage::parent_path(to));
  if (!folder) return std::move(folder).error();
  return patch_move(ctx, from, *folder, storage::base_name(to));
}

// ---- Copy ----

storage::Result<std::string> SharePointCore::start_copy(const storage::Context& ctx,
                                                        std::string_view from,
                                                        const SharePointItem& folder,
                                                        std::string_view name) {
  auto anchor = resolve_anchor(ctx);
  if (!anchor) return std::move(anchor).error();
  // The colon closes the path address before the action name, as in children_url. Graph runs the
  // copy as a job of its own, so this request only starts it.
  std::string url = item_url(*anchor, from) + ":/copy";
  auto request =
      storage::RequestBuilder("POST", url)
          .header("Content-Type", "application/json")
          .tag(storage::Operation::kCopy, "CopyItem")
          .finish(move_item_request_body(folder.parent_reference.drive_id, folder.id, name));
  if (!request) return std::move(request).error();
  auto response = send_signed(ctx, std::move(*request));
  if (!response) return std::move(response).error();
  // 202 says that the job was accepted, not that it is done. The Location header names the address
  // where monitor_copy asks for progress.
  if (response->status != 202) return parse_error(*response, url);
  auto location = response->headers.get("Location");
  if (!location) {
    return storage::Error(storage::ErrorKind::kUnexpected,
                          "SharePoint didn't return a location URL");
  }
  // The value becomes the URL of the next request, so anything but printable ASCII and tab is
  // refused here, with the header named in the error.
  for (char ch : *location) {
    auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 || c > 0x7E) && c != '\t') {
      return storage::Error(storage::ErrorKind::kUnexpected, "header value is not valid text")
          .with_context("header", "Location");
    }
  }
  return std::string(*location);
}

// Asks the monitor address until the job ends or the polls run out. The calling thread is blocked
// throughout.
storage::Result<void> SharePointCore::monitor_copy(const storage::Context& ctx,
                                                   const std::string& url) {
  for (int polls = 1;; ++polls) {
    auto request = storage::RequestBuilder("GET", url)
                       .header("Content-Type", "application/json")
                       .tag(storage::Operation::kCopy, "MonitorCopy")
                       .finish();
    if (!request) return std::move(request).error();
    // sign compares origins, so a monitor address outside Graph is asked without the token.
    auto response = send_signed(ctx, std::move(*request));
    if (!response) return std::move(response).error();
    // The body decides, whatever the status.
    auto status = parse_monitor_status(response->body);
    if (!status) return deserialize_error(status.error());
    if (status->status == "completed") return {};
    // A job that reports failure never completes: stop instead of polling for an hour.
    if (status->status == "failed" || status->status == "deleteFailed") {
      std::string detail;
      // Takes "code" and "message" where they are strings and joins them: "quota" and "disk full"
      // give "quota: disk full". With neither present, the error carries the status alone.
      if (status->error && status->error->is_object()) {
        for (const char* key : {"code", "message"}) {
          auto it = status->error->find(key);
          if (it != status->error->end() && it->is_string()) {
            if (!detail.empty()) detail += ": ";
            detail += it->get<std::string>();
          }
        }
      }
      storage::Error e(storage::ErrorKind::kUnexpected, "the SharePoint copy job failed");
      e.with_context("status", status->status);
      if (!detail.empty()) e.with_source(detail);
      return e;
    }
    // A status that is neither finished nor failed leads here. polls starts at 1, so a max_polls
    // of 3 means three requests, each followed by one interval, before the timeout is reported.
    if (polls >= copy_monitor.max_polls) {
      std::this_thread::sleep_for(copy_monitor.interval);
      return storage::Error(storage::ErrorKind::kUnexpected, "Exceed monitoring timeout");
    }
    std::this_thread::sleep_for(copy_monitor.interval);
  }
}

// Lookups come first, then the job, then its result. The source is checked before
// ensure_folder_item, so a failed lookup creates no folder.
storage::Result<void> SharePointCore::copy(const storage::Context& ctx, std::string_view from,
                                           std::string_view to) {
  auto source = get_item(ctx, from);
  if (!source) return std::move(source).error();
  if (!is_success(source->status)) return parse_error(*source, "");
  std::string name = storage::base_name(to);
  auto folder = ensure_folder_item(ctx, storage::parent_path(to));
  if (!folder) return std::move(folder).error();
  auto target = get_item(ctx, to);
  if (!target) return std::move(target).error();
  // 404 means that the name is free and 200 that it is taken. With any other status it is unknown
  // whether something would be overwritten, so the copy stops before a job is started.
  if (target->status != 200 && target->status != 404) return parse_error(*target, "");
  // An existing target stays whole until the copy has succeeded: the job writes a name of its
  // own beside it, which then replaces the target in one move.
  bool replace = target->status == 200;
  std::string parent = storage::parent_path(to);
  // A target "report.txt" gets a job name that starts with "report.txt.copy-" and ends in ".tmp";
  // the random part keeps parallel copies to the same target apart.
  std::string job_name = replace ? fmt::format("{}.copy-{}.tmp", name, random_id(8)) : name;
  // A parent other than "/" already ends in a slash, so the name is simply appended: "a/" gives
  // "a/" plus the job name.
  std::string job_path = parent == "/" ? job_name : parent + job_name;
  auto monitor = start_copy(ctx, from, *folder, job_name);
  if (!monitor) return std::move(monitor).error();
  if (auto done = monitor_copy(ctx, *monitor); !done) {
    // Whatever a failed job left under its own name goes; the target was never touched.
    if (replace) (void)delete_item(ctx, job_path);
    return done;
  }
  if (!replace) return {};
  // The finished copy is moved within the same folder onto the target's name. Only here does the
  // old target disappear.
  return patch_move(ctx, job_path, *folder, name);
}

}  // namespace vorn::sharepoint
