// Uploading content: up to 4,194,304 bytes in one PUT, more through an upload session in
// fragments of 3,932,160 bytes. Fragments go to the session's upload URL without the token.
#include "fmt/format.h"
#include "services/sharepoint/core.h"

namespace vorn::sharepoint {
namespace {

constexpr std::string_view kItemSelect =
    "$select=id,name,lastModifiedDateTime,eTag,size,parentReference,folder,file";

// The bytes of `content` as a request body, read where they lie. Each copy reads from where the
// original stood when it was copied, so a request sent again sends its body whole.
net::BodySource body_of(const storage::Buffer& content) {
  return net::BodySource{content.size(),
                         [content, offset = std::uint64_t{0}](char* out, std::size_t size) mutable {
                           std::size_t n = content.copy_out(offset, out, size);
                           offset += n;
                           return Result<std::size_t>(n);
                         }};
}

storage::Result<storage::Metadata> stored_item(const net::Response& response) {
  auto item = parse_sharepoint_item(response.body);
  if (!item) return deserialize_error(item.error());
  auto meta = item_metadata(*item);
  if (!meta) return meta;
  meta->mode = storage::EntryMode::kFile;
  return meta;
}

}  // namespace

storage::Result<storage::Metadata> SharepointWriter::write_once(const storage::Buffer& content) {
  if (content.size() <= kSingleUploadLimit) return upload_in_one(content);
  return upload_in_session(content);
}

storage::Result<storage::Metadata> SharepointWriter::upload_in_one(const storage::Buffer& content) {
  auto anchor = core_->resolve_anchor(ctx_);
  if (!anchor) return std::move(anchor).error();
  std::string url = fmt::format("{}:/content?@microsoft.graph.conflictBehavior={}&{}",
                                core_->item_url(*anchor, path_), "replace", kItemSelect);
  storage::RequestBuilder builder("PUT", url);
  builder.header("Content-Length", content.size()).header("Content-Type", "text/plain");
  if (options_.if_match) builder.header("If-Match", *options_.if_match);
  auto request = builder.tag(storage::Operation::kWrite, "UploadContent").finish(body_of(content));
  if (!request) return std::move(request).error();
  request->request.timeouts.total = std::chrono::milliseconds(0);
  auto response = core_->send_signed(ctx_, std::move(*request));
  if (!response) return std::move(response).error();
  if (response->status != 200 && response->status != 201) return parse_error(*response, url);
  return stored_item(*response);
}

storage::Result<storage::Metadata> SharepointWriter::upload_in_session(
    const storage::Buffer& content) {
  auto anchor = core_->resolve_anchor(ctx_);
  if (!anchor) return std::move(anchor).error();
  // The session is opened on the file's own address (the folder's address would name the
  // folder as the item to upload to).
  std::string url = core_->item_url(*anchor, path_) + ":/createUploadSession";
  storage::RequestBuilder builder("POST", url);
  builder.header("Content-Type", "application/json");
  if (options_.if_match) builder.header("If-Match", *options_.if_match);
  auto request = builder.tag(storage::Operation::kWrite, "CreateUploadSession")
                     .finish(upload_session_request_body(storage::base_name(path_)));
  if (!request) return std::move(request).error();
  auto response = core_->send_signed(ctx_, std::move(*request));
  if (!response) return std::move(response).error();
  if (response->status != 200) return parse_error(*response, url);
  auto session = parse_upload_session_response(response->body);
  if (!session) return deserialize_error(session.error());

  const storage::Buffer block = content.contiguous();
  const std::uint64_t total = block.size();
  for (std::uint64_t first = 0; first < total; first += kFragmentSize) {
    std::uint64_t last = std::min(first + kFragmentSize, total) - 1;
    storage::RequestBuilder fragment("PUT", session->upload_url);
    fragment.header("Content-Range", fmt::format("bytes {}-{}/{}", first, last, total))
        .header("Content-Length", last - first + 1);
    if (options_.content_type) fragment.header("Content-Type", *options_.content_type);
    auto put = fragment.tag(storage::Operation::kWrite, "UploadFragment")
                   .finish(body_of(block.slice(first, last + 1)));
    if (!put) return std::move(put).error();
    put->request.timeouts.total = std::chrono::milliseconds(0);
    // Never signed: the upload URL carries its own credential.
    auto answer = core_->send_signed(ctx_, std::move(*put), false);
    if (!answer) return std::move(answer).error();
    // The last fragment is answered with the stored item: 201 for a new file, 200 for a
    // replaced one. Its ETag is what the next conditional write needs.
    if (answer->status == 201 || (answer->status == 200 && last + 1 == total)) {
      return stored_item(*answer);
    }
    if (answer->status != 200 && answer->status != 202) {
      return parse_error(*answer, session->upload_url);
    }
  }
  return storage::Metadata{};
}

}  // namespace vorn::sharepoint
