// Listing a folder page by page: the folder's own entry first, then its children in the order
// Graph gives them, following "@odata.nextLink" exactly as received, up to 10,000 pages and never
// to a link it followed before.
#include "fmt/format.h"
#include "services/sharepoint/core.h"

namespace vorn::sharepoint {

storage::Result<void> SharepointLister::next_page(storage::PageContext& page) {
  bool first_page = page.token.empty();
  switch (guard_.next(page.token)) {
    case net::PageGuard::Verdict::kGo:
      break;
    case net::PageGuard::Verdict::kTooMany:
      return storage::Error(storage::ErrorKind::kUnexpected,
                            fmt::format("SharePoint kept sending more pages: the listing stopped "
                                        "after {} pages",
                                        net::PageGuard::kMaxPages));
    case net::PageGuard::Verdict::kRepeated:
      return storage::Error(storage::ErrorKind::kUnexpected,
                            "SharePoint sent a page that it had sent before: the listing stopped "
                            "so as not to go round in circles");
  }
  storage::Result<storage::HttpRequest> request = storage::HttpRequest{};
  if (first_page) {
    auto anchor = core_->resolve_anchor(ctx_);
    if (!anchor) return std::move(anchor).error();
    request = core_->list_children(*anchor, path_, options_.limit);
  } else {
    request = storage::RequestBuilder("GET", page.token)
                  .tag(storage::Operation::kList, "ListChildren")
                  .finish();
  }
  if (!request) return std::move(request).error();
  std::string url = request->request.url;
  auto response = core_->send_signed(ctx_, std::move(*request));
  if (!response) return std::move(response).error();
  // A folder that is not there is an error, not an empty folder; so is a page that went away
  // in the middle of a listing, which would otherwise end it early as if complete.
  if (response->status < 200 || response->status > 299) return parse_error(*response, url);
  auto list = parse_list_response(response->body);
  if (!list) return deserialize_error(list.error());

  if (first_page && !page.done) {
    std::string self_path = path_ == "/" ? std::string() : path_;
    auto anchor = core_->resolve_anchor(ctx_);
    if (!anchor) return std::move(anchor).error();
    std::string self_url = core_->item_url(*anchor, self_path);
    auto self_request =
        storage::RequestBuilder("GET", self_url).tag(storage::Operation::kStat, "GetItem").finish();
    if (!self_request) return std::move(self_request).error();
    auto self_response = core_->send_signed(ctx_, std::move(*self_request));
    if (!self_response) return std::move(self_response).error();
    if (self_response->status < 200 || self_response->status > 299) {
      return parse_error(*self_response, self_url);
    }
    auto self = parse_sharepoint_item(self_response->body);
    if (!self) return deserialize_error(self.error());
    auto meta = item_metadata(*self);
    if (!meta) return std::move(meta).error();
    page.entries.emplace_back(path_ == "/" || path_.empty() ? "/" : path_, std::move(*meta));
  }

  if (list->next_link) {
    page.token = std::move(*list->next_link);
  } else {
    page.done = true;
  }
  std::string prefix = path_ == "/" || path_.empty() ? ""
                       : path_.ends_with('/')        ? path_
                                                     : path_ + "/";
  for (const SharePointItem& item : list->value) {
    auto meta = item_metadata(item);
    if (!meta) return std::move(meta).error();
    std::string child = prefix + item.name + (item.is_folder() ? "/" : "");
    page.entries.emplace_back(std::move(child), std::move(*meta));
  }
  return {};
}

}  // namespace vorn::sharepoint
