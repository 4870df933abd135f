// A fake outside service for tests: an HTTP server on 127.0.0.1 (a port of its own) that answers
// with scripted replies and records every request it gets. Tests drive it in-process; other
// runners (the page's end-to-end tests) drive the same fake over HTTP:
//   POST /__fake/script    {"path": "/api/users.list", "replies": [{"status": 200,
//                            "headers": {"Retry-After": "3"}, "body": "..."}]}
//                          a reply may also say "endless": "plain" or "chunked" (a body that
//                          never ends) and "stallMs": N (no answer for N ms; -1: for ever)
//   GET  /__fake/requests  the recorded requests as a JSON array
//   GET  /__fake/stalled   how many answers wait in a stall
//   POST /__fake/release   lets every stalled answer go on
//   POST /__fake/reset     forgets scripts, tables and requests
//   POST /__fake/airtable/table  {"path": "/v0/appX/tblY", "records": [...]}: a table of records
//                          kept by the fake (see airtable_table.h)
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn::fakes {

// A body streamed piece by piece: `head`, then `piece` `repeat` times, then `tail`. With
// `repeat` at kEndless the body never ends; `chunked` sends it chunked, else plain (no length, the
// end marked by closing the connection).
struct StreamedBody {
  static constexpr std::uint64_t kEndless = UINT64_MAX;
  std::string head;
  std::string piece;
  std::uint64_t repeat = kEndless;
  std::string tail;
  bool chunked = false;
};

struct FakeReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string content_type = "application/json";
  // Hostile forms: a streamed body in place of `body`, and a wait before the answer (kForever:
  // until release_stalls() or the fake stops).
  std::optional<StreamedBody> streamed;
  std::optional<std::chrono::milliseconds> stall;
  static constexpr std::chrono::milliseconds kForever = std::chrono::milliseconds::max();

  static FakeReply json(std::string body, int status = 200) {
    return FakeReply{status, {}, std::move(body), "application/json", {}, {}};
  }
  static FakeReply text(std::string body, int status) {
    return FakeReply{status, {}, std::move(body), "text/plain", {}, {}};
  }
  FakeReply with_header(std::string name, std::string value) && {
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
  }
  // A body that never ends: the same 64 KiB piece for ever.
  static FakeReply endless(bool chunked, int status = 200);
  // A large body built from a repeated piece.
  static FakeReply repeated(std::string head, std::string piece, std::uint64_t repeat,
                            std::string tail, int status = 200);
  // No answer until `wait` has passed.
  static FakeReply stalled(std::chrono::milliseconds wait = kForever);
};

struct FakePart {
  std::string name;
  std::string content;
  std::string content_type;
  std::string filename;
};

struct RecordedRequest {
  std::string method;
  std::string path;                                 // decoded path
  std::string target;                               // path and query as sent
  std::multimap<std::string, std::string> headers;  // names as the server normalised them
  std::string body;                                 // empty for a multipart body
  std::vector<FakePart> parts;                      // multipart/form-data parts, in order
  // Query parameters in order, decoded.
  std::vector<std::pair<std::string, std::string>> params;

  // The raw query: what follows "?" in the target.
  std::string query() const;
  std::optional<std::string> header(const std::string& name) const;
  std::optional<std::string> param(const std::string& name) const;
};

class FakeService {
 public:
  using Handler = std::function<FakeReply(const RecordedRequest&)>;

  FakeService();
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // "http://127.0.0.1:PORT".
  std::string base() const;

  // Requests for `path` get these replies in turn; the last one answers every later request.
  // A path ending in "*" matches every path with that prefix.
  void script(const std::string& path, std::vector<FakeReply> replies);
  // Requests for `path` are answered by `handler` (after scripts of the same path ran out).
  void handle(const std::string& path, Handler handler);
  // Called for each request as it arrives, before it is answered.
  void on_request(std::function<void(const RecordedRequest&)> hook);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  void reset();
  // Lets every stalled answer go on (with what it would have answered after its wait).
  void release_stalls();
  // How many answers wait in a stall right now.
  std::size_t stalled_count() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vorn::fakes
