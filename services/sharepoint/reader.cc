// Downloading content: one GET of the item's content with a Range header, its body handed to
// the caller unread. A redirect to a download URL is followed, without the token unless it
// leads back to Graph itself.
#include "fmt/format.h"
#include "net/status_text.h"
#include "services/sharepoint/core.h"

namespace vorn::sharepoint {
namespace {

constexpr int kMaxRedirects = 5;

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A Location that names only a path stays on the host of the request it answers.
std::string resolve_location(const std::string& from, std::string_view location) {
  if (!location.starts_with("/") || location.starts_with("//")) return std::string(location);
  auto base = net::parse_absolute_url(from);
  if (!base) return std::string(location);
  bool v6 = base->host.find(':') != std::string::npos;
  return fmt::format("{}://{}{}{}:{}{}", base->scheme, v6 ? "[" : "", base->host, v6 ? "]" : "",
                     base->port, location);
}

// Content may take long: no overall limit, but a connection that stops moving is dropped.
void content_timeouts(net::Timeouts& t) { t.total = std::chrono::milliseconds(0); }

// A body that stops past `limit` bytes: a reply without an announced length may not go on for
// ever (one with a length ends at it).
class BoundedBody : public storage::BodyStream {
 public:
  BoundedBody(std::unique_ptr<storage::BodyStream> inner, std::uint64_t limit)
      : inner_(std::move(inner)), limit_(limit) {}

  storage::Result<storage::Buffer> next() override {
    auto piece = inner_->next();
    if (!piece) return piece;
    read_ += piece->size();
    if (read_ > limit_) {
      return storage::Error(storage::ErrorKind::kUnexpected,
                            fmt::format("the download is larger than {} bytes: stopped", limit_));
    }
    return piece;
  }

 private:
  std::unique_ptr<storage::BodyStream> inner_;
  std::uint64_t limit_;
  std::uint64_t read_ = 0;
};

}  // namespace

storage::Result<storage::ReadResult> SharepointReader::read(const storage::ByteRange& range) {
  auto anchor = core_->resolve_anchor(ctx_);
  if (!anchor) return std::move(anchor).error();
  std::string url = core_->item_url(*anchor, path_) + ":/content";
  for (int hop = 0;; ++hop) {
    storage::RequestBuilder builder("GET", url);
    builder.range(range);
    if (options_.if_none_match) builder.header("If-None-Match", *options_.if_none_match);
    auto request = builder.tag(storage::Operation::kRead, "DownloadContent").finish();
    if (!request) return std::move(request).error();
    content_timeouts(request->request.timeouts);
    auto stream = core_->fetch_signed(ctx_, std::move(*request));
    if (!stream) return std::move(stream).error();
    const net::Response& head = (*stream)->head();
    if (head.status == 200 || head.status == 206) {
      auto meta = storage::metadata_from_headers(path_, head.headers);
      if (!meta) return std::move(meta).error();
      std::uint64_t limit = core_->content_limit;
      if (range.size && !range.suffix) limit = std::min(limit, *range.size);
      return storage::ReadResult{
          std::move(*meta),
          std::make_unique<BoundedBody>(storage::http_body_stream(std::move(*stream), url), limit)};
    }
    auto location = head.headers.get("Location");
    if (is_redirect(head.status) && location && hop < kMaxRedirects) {
      url = resolve_location(url, *location);
      continue;
    }
    net::Response failed = head;
    // Only as much of an error reply as its message shows.
    auto body = (*stream)->read_prefix(net::kExcerptChars * 4);
    if (!body) return storage::http_error(body.error(), url);
    failed.body = std::move(*body);
    return parse_error(failed, url);
  }
}

}  // namespace vorn::sharepoint
