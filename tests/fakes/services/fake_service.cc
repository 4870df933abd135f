/*
 * Runs an HTTP server on a background thread and gives each request a scripted or computed answer.
 * A request enters serve(), which copies it into a RecordedRequest, lets control() take the fake's
 * own routes, and otherwise asks answer() for a reply, waits out its stall and sends or streams
 * the body. One mutex guards the requests, scripts, handlers and stall counters shared by the
 * server's workers and the test's thread. It is not held while hooks and handlers run or a body is
 * streamed.
 */
#include "tests/fakes/services/fake_service.h"

#include "tests/fakes/services/airtable_table.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace vorn::fakes {

namespace {

using Json = nlohmann::json;

Json request_json(const RecordedRequest& r) {
  Json parts = Json::array();
  for (const auto& p : r.parts)
    parts.push_back({{"name", p.name}, {"content", p.content}, {"contentType", p.content_type}});
  Json headers = Json::object();
  for (const auto& [name, value] : r.headers) headers[name] = value;
  return {{"method", r.method}, {"path", r.path}, {"target", r.target},
          {"headers", headers}, {"body", r.body}, {"parts", parts}};
}

FakeReply reply_from_json(const Json& j) {
  FakeReply reply;
  reply.status = j.value("status", 200);
  reply.body = j.value("body", std::string());
  reply.content_type = j.value("contentType", std::string("application/json"));
  if (auto h = j.find("headers"); h != j.end() && h->is_object())
    for (const auto& [name, value] : h->items())
      reply.headers.emplace_back(name, value.get<std::string>());
  // The hostile forms: "endless": "plain" or "chunked"; "stallMs": a wait, -1 for ever.
  if (auto e = j.find("endless"); e != j.end() && e->is_string()) {
    // Only the streamed body is taken from the helper, so the status, headers and content type
    // given in the JSON stay in force.
    FakeReply endless = FakeReply::endless(*e == "chunked", reply.status);
    reply.streamed = endless.streamed;
  }
  if (auto stall = j.find("stallMs"); stall != j.end() && stall->is_number_integer()) {
    const auto ms = stall->get<long long>();
    reply.stall = ms < 0 ? FakeReply::kForever : std::chrono::milliseconds(ms);
  }
  return reply;
}

bool path_matches(const std::string& pattern, const std::string& path) {
  if (!pattern.empty() && pattern.back() == '*')
    return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  return pattern == path;
}

}  // namespace

std::string RecordedRequest::query() const {
  const auto q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      return value;
    }
  }
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::param(const std::string& name) const {
  for (const auto& [key, value] : params)
    if (key == name) return value;
  return std::nullopt;
}

struct FakeService::State {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  // Not recursive: wait_in_stall(), is_stopping() and answer() lock it themselves, so their
  // callers must not hold it.
  mutable std::mutex mutex;
  std::vector<RecordedRequest> requests;
  std::vector<std::pair<std::string, std::vector<FakeReply>>> scripts;
  std::vector<std::pair<std::string, Handler>> handlers;
  std::function<void(const RecordedRequest&)> hook;

  // Stalled answers wait on this until released or the fake stops.
  std::condition_variable stall_changed;
  std::uint64_t releases = 0;
  std::size_t stalled = 0;
  bool stopping = false;

  void wait_in_stall(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex);
    // A count, not a flag, lets one release free just the answers waiting at that moment. An
    // answer that entered at 4 goes on when the count becomes 5; one that enters afterwards
    // remembers 5 and waits for the next release.
    const std::uint64_t release = releases;
    ++stalled;
    auto done = [&] { return stopping || releases != release; };
    // wait_for() adds the wait to the current time, which would overflow for kForever, the largest
    // value milliseconds can hold.
    if (wait == FakeReply::kForever) {
      stall_changed.wait(lock, done);
    } else {
      stall_changed.wait_for(lock, wait, done);
    }
    --stalled;
  }

  bool is_stopping() {
    std::lock_guard lock(mutex);
    return stopping;
  }

  // Streams `body` until it ends, the client goes away or the fake stops.
  void stream(const StreamedBody& body, const std::string& type, httplib::Response& res) {
    // httplib keeps the provider in a std::function and calls it repeatedly, so the count of
    // pieces sent lives on the heap, where copies share it.
    auto sent = std::make_shared<std::uint64_t>(0);
    auto provider = [this, body, sent](std::size_t, httplib::DataSink& sink) {
      // The head goes out only while no piece has been sent. With repeat at 20, the first call
      // writes the head and 16 pieces; the second writes 4 more, then the tail, and ends the body.
      if (*sent == 0 && !body.head.empty() && !sink.write(body.head.data(), body.head.size()))
        return false;
      // A few pieces per call, so that a stopping fake is noticed soon.
      for (int i = 0; i < 16; ++i) {
        // Returning false breaks off the transfer, which frees the worker thread that the
        // destructor's join waits for.
        if (is_stopping()) return false;
        if (body.repeat != StreamedBody::kEndless && *sent >= body.repeat) {
          if (!body.tail.empty() && !sink.write(body.tail.data(), body.tail.size())) return false;
          sink.done();
          return true;
        }
        if (!sink.write(body.piece.data(), body.piece.size())) return false;
        ++*sent;
      }
      return true;
    };
    if (body.chunked) {
      res.set_chunked_content_provider(type, provider);
    } else {
      res.set_content_provider(type, provider);
    }
  }

  FakeReply answer(const RecordedRequest& request) {
    std::function<void(const RecordedRequest&)> on_request;
    std::optional<FakeReply> scripted;
    Handler handler;
    {
      // What is needed is copied out under the lock and used after it, so a hook or handler may
      // itself call script() or requests() without deadlock. The request is recorded first, so the
      // hook already finds it in requests().
      std::lock_guard lock(mutex);
      requests.push_back(request);
      on_request = hook;
      for (auto& [pattern, replies] : scripts) {
        // The earliest script that matches and has replies wins; one registered with an empty list
        // is passed over.
        if (!path_matches(pattern, request.path) || replies.empty()) continue;
        scripted = replies.front();
        // The last reply is kept: A, B and C answer five requests with A, B, C, C, C.
        if (replies.size() > 1) replies.erase(replies.begin());
        break;
      }
      // The handler loop runs to its end, so the match registered last wins, and adding a table
      // again for the same path replaces the earlier one.
      if (!scripted)
        for (auto& [pattern, h] : handlers)
          if (path_matches(pattern, request.path)) handler = h;
    }
    if (on_request) on_request(request);
    if (scripted) return *scripted;
    if (handler) return handler(request);
    return FakeReply::text("no fake reply for " + request.path, 404);
  }

  // Control routes of the fake itself.
  bool control(const RecordedRequest& r, httplib::Response& res) {
    if (r.path == "/__fake/requests") {
      Json all = Json::array();
      {
        std::lock_guard lock(mutex);
        for (const auto& q : requests) all.push_back(request_json(q));
      }
      res.set_content(all.dump(), "application/json");
      return true;
    }
    if (r.path == "/__fake/release") {
      {
        std::lock_guard lock(mutex);
        ++releases;
      }
      stall_changed.notify_all();
      res.set_content("{}", "application/json");
      return true;
    }
    if (r.path == "/__fake/stalled") {
      std::lock_guard lock(mutex);
      res.set_content(std::to_string(stalled), "application/json");
      return true;
    }
    if (r.path == "/__fake/reset") {
      std::lock_guard lock(mutex);
      requests.clear();
      scripts.clear();
      handlers.clear();
      res.set_content("{}", "application/json");
      return true;
    }
    if (r.path == "/__fake/airtable/table") {
      Json j = Json::parse(r.body, nullptr, false);
      if (j.is_discarded() || !j.contains("path") || !j["path"].is_string()) {
        res.status = 400;
        return true;
      }
      const std::string path = j["path"].get<std::string>();
      std::lock_guard lock(mutex);
      // The trailing star sends both the table's address and the record addresses below it to one
      // handler. It also catches longer names such as "/v0/appX/tblYZ", which the handler answers
      // with 404.
      handlers.emplace_back(path + "*", airtable_table(path, j.value("records", Json::array())));
      res.set_content("{}", "application/json");
      return true;
    }
    if (r.path == "/__fake/script") {
      Json j = Json::parse(r.body, nullptr, false);
      if (j.is_discarded() || !j.contains("path") || !j.contains("replies")) {
        res.status = 400;
        return true;
      }
      std::vector<FakeReply> replies;
      for (const auto& reply : j["replies"]) replies.push_back(reply_from_json(reply));
      std::lock_guard lock(mutex);
      scripts.emplace_back(j["path"].get<std::string>(), std::move(replies));
      res.set_content("{}", "application/json");
      return true;
    }
    return false;
  }

  // content is null for GET and DELETE, where any body is taken from req.body; for the other
  // methods the body has to be pulled through the reader.
  void serve(const httplib::Request& req, httplib::Response& res,
             const httplib::ContentReader* content) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    for (const auto& [name, value] : req.headers) r.headers.emplace(name, value);
    // httplib keeps parameters in a multimap; the order of the query is taken from the target.
    const std::string query = r.query();
    // The query is split before it is decoded, so an encoded "&" stays inside its value. "a=1&b"
    // gives a with "1" and b with an empty value.
    for (std::size_t start = 0; start < query.size();) {
      std::size_t end = query.find('&', start);
      if (end == std::string::npos) end = query.size();
      const std::string pair = query.substr(start, end - start);
      const auto eq = pair.find('=');
      auto decode = [](const std::string& s) { return httplib::detail::decode_url(s, true); };
      r.params.emplace_back(decode(pair.substr(0, eq)),
                            eq == std::string::npos ? std::string() : decode(pair.substr(eq + 1)));
      start = end + 1;
    }
    if (content != nullptr) {
      if (req.is_multipart_form_data()) {
        (*content)(
            [&](const httplib::MultipartFormData& file) {
              r.parts.push_back({file.name, "", file.content_type, file.filename});
              return true;
            },
            [&](const char* data, std::size_t size) {
              // httplib announces a part before its data, so back() is the current part; the data
              // may come in several pieces, hence the append.
              r.parts.back().content.append(data, size);
              return true;
            });
      } else {
        (*content)([&](const char* data, std::size_t size) {
          r.body.append(data, size);
          return true;
        });
      }
    } else {
      r.body = req.body;
    }
    if (control(r, res)) return;
    const FakeReply reply = answer(r);
    // The reply is already chosen here, so scripts changed during a stall do not affect it. No
    // lock may be held, since wait_in_stall() takes it.
    if (reply.stall) wait_in_stall(*reply.stall);
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (reply.streamed) {
      stream(*reply.streamed, reply.content_type, res);
      return;
    }
    res.set_content(reply.body, reply.content_type);
  }
};

FakeService::FakeService() : state_(std::make_shared<State>()) {
  State& s = *state_;
  const std::string any = R"(.*)";
  s.server.Get(any, [&s](const httplib::Request& req, httplib::Response& res) {
    s.serve(req, res, nullptr);
  });
  s.server.Delete(any, [&s](const httplib::Request& req, httplib::Response& res) {
    s.serve(req, res, nullptr);
  });
  auto with_body = [&s](const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& content) { s.serve(req, res, &content); };
  s.server.Post(any, with_body);
  s.server.Patch(any, with_body);
  s.server.Put(any, with_body);
  // Answers go out at once and connections stay open, as a real service's do.
  s.server.set_tcp_nodelay(true);
  s.server.set_keep_alive_max_count(100000);
  // Binding before the thread starts makes the port known to base() as soon as the constructor
  // returns.
  s.port = s.server.bind_to_any_port("127.0.0.1");
  s.thread = std::thread([&s] { s.server.listen_after_bind(); });
  // stop() only stops a server that has started: wait for it, or a quick test hangs on exit.
  while (!s.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeReply FakeReply::endless(bool chunked, int status) {
  FakeReply reply;
  reply.status = status;
  reply.streamed = StreamedBody{"", std::string(std::size_t{64} << 10, 'x'), StreamedBody::kEndless,
                                "", chunked};
  return reply;
}

FakeReply FakeReply::repeated(std::string head, std::string piece, std::uint64_t repeat,
                              std::string tail, int status) {
  FakeReply reply;
  reply.status = status;
  reply.streamed = StreamedBody{std::move(head), std::move(piece), repeat, std::move(tail), false};
  return reply;
}

FakeReply FakeReply::stalled(std::chrono::milliseconds wait) {
  FakeReply reply = json("{}");
  reply.stall = wait;
  return reply;
}

FakeService::~FakeService() {
  {
    std::lock_guard lock(state_->mutex);
    // Set under the lock so that an answer about to wait cannot miss it. Stalled answers must be
    // woken before the join: the server's shutdown waits for its workers, and one stalled for ever
    // would hold it up without end.
    state_->stopping = true;
  }
  state_->stall_changed.notify_all();
  state_->server.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

std::string FakeService::base() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

void FakeService::script(const std::string& path, std::vector<FakeReply> replies) {
  std::lock_guard lock(state_->mutex);
  state_->scripts.emplace_back(path, std::move(replies));
}

void FakeService::handle(const std::string& path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->handlers.emplace_back(path, std::move(handler));
}

void FakeService::on_request(std::function<void(const RecordedRequest&)> hook) {
  std::lock_guard lock(state_->mutex);
  state_->hook = std::move(hook);
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::size_t FakeService::request_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests.size();
}

void FakeService::release_stalls() {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->releases;
  }
  state_->stall_changed.notify_all();
}

std::size_t FakeService::stalled_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->stalled;
}

// Does the same as the /__fake/reset route, so the two have to change together. The hook and the
// stall counters stay as they are, and waiting answers are not woken.
void FakeService::reset() {
  std::lock_guard lock(state_->mutex);
  state_->requests.clear();
  state_->scripts.clear();
  state_->handlers.clear();
}

}  // namespace vorn::fakes
