// A fake of Microsoft Graph (drive items of one shared folder) and of the identity platform's
// token endpoint, on 127.0.0.1 with ports picked by the system, for the tests of the SharePoint
// storage service and the remote libraries built on it.
//
// Two listeners: the Graph host (the Graph root, the shares, drives and items, the token
// endpoint) and a content host standing for the other hosts Graph hands out (download URLs,
// upload session URLs, copy monitors), which refuses any request carrying an Authorization
// header. Faults can be scripted per operation; every request is logged.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::fakes {

struct LoggedRequest {
  std::string op;  // "ResolveShare", "GetItem", "ListChildren", "CreateFolder", "MoveItem",
                   // "CopyItem", "MonitorCopy", "DeleteItem", "DownloadContent", "Download",
                   // "UploadContent", "CreateUploadSession", "UploadFragment", "Token", "Raw",
                   // or "Unknown"
  std::string method;
  std::string target;  // the path and query as sent
  bool content_host = false;
  std::map<std::string, std::string> headers;  // names in lower case
  std::size_t body_size = 0;
  std::string body;  // the first 64 KiB

  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

// One scripted answer for the next `times` requests of `op` (-1: every one).
struct Fault {
  std::string op;
  int status = 0;  // 0: answer normally (with `delay` and `short_body` applied)
  // `delay` comes on top of the fake's latency.
  std::string body = {};
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::chrono::milliseconds delay{0};
  bool short_body = false;  // announce the whole body, send half of it, drop the connection
  int times = 1;
  // A body that never ends (no length; plain or chunked) in place of the answer's.
  enum class Endless { kNo, kPlain, kChunked };
  Endless endless = Endless::kNo;
};

// How listings page when told to misbehave.
enum class Paging {
  kNormal,
  kEndless,   // a new next link on every page, for ever (empty pages past the end)
  kCircular,  // the next link always leads back to the same page
};

class FakeGraph {
 public:
  struct Options {
    std::string folder_url = "https://contoso.sharepoint.com/sites/team/Shared%20Documents/Lib";
    std::string drive_id = "b!drive-1";
    std::string token = "test-token";
    // Answer content requests with a 302 to the content host.
    bool redirect_downloads = false;
    // Answers "inProgress" this many times before a copy job completes.
    int copy_polls_in_progress = 1;
    // Children per page when the request names no $top.
    int default_page_size = 200;
    // No answer leaves sooner than this after its request arrived (the fake's own work counts
    // towards it): the service's time per request.
    std::chrono::milliseconds latency{0};
  };

  FakeGraph();
  explicit FakeGraph(Options options);
  ~FakeGraph();
  FakeGraph(const FakeGraph&) = delete;
  FakeGraph& operator=(const FakeGraph&) = delete;

  // "http://127.0.0.1:P/v1.0", "http://127.0.0.1:P/identity", "http://127.0.0.1:Q".
  std::string graph_root() const;
  std::string identity_base() const;
  std::string content_base() const;
  const std::string& folder_url() const;
  const std::string& token() const;

  // The shared folder's contents; paths are relative to it, "/" between segments.
  void put_file(const std::string& path, std::string content);
  void put_folder(const std::string& path);
  std::optional<std::string> file(const std::string& path) const;
  bool is_folder(const std::string& path) const;
  bool exists(const std::string& path) const;
  std::string etag(const std::string& path) const;
  // Children of a folder, by name.
  std::vector<std::string> children(const std::string& path) const;

  // Bearer tokens: the configured one never expires; others may.
  void accept_token(const std::string& token,
                    std::optional<std::chrono::seconds> lifetime = std::nullopt);
  void expire_token(const std::string& token);
  // The refresh grant: accepts `refresh_token`, answers a fresh access token valid for
  // `expires_in` seconds and a new refresh token.
  void allow_refresh(const std::string& refresh_token, std::uint64_t expires_in = 3600);

  void add_fault(Fault fault);
  void set_latency(std::chrono::milliseconds latency);
  // The next copy jobs report "failed" (with nameAlreadyExists when the name is taken anyway).
  void fail_copy_jobs(bool fail);

  // ---- Hostile and broken modes ----
  void set_paging(Paging paging);
  // Every token accepted so far is refused (401) from now on, as after a revocation; tokens
  // accepted later work.
  void refuse_held_tokens();
  // The last fragment of an upload that replaces a file is answered 200 (Graph may), not 201.
  void answer_replacing_uploads_with_200(bool on);
  // Every share link resolves to the shared folder, not only the configured one.
  void resolve_every_share(bool on);
  // Forgets the faults still scripted.
  void clear_faults();

  std::vector<LoggedRequest> log() const;
  std::vector<LoggedRequest> log_of(std::string_view op) const;
  void clear_log();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vorn::fakes
