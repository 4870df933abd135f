// The HTTP client against a small loopback server started by each test.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "net/http_client.h"

namespace vorn::net {
namespace {

using namespace std::chrono_literals;

// What the server saw of the last request.
struct Seen {
  // Held while the head fields are written, because the recording handler runs on a server thread.
  std::mutex lock;
  std::string method, target, body;
  httplib::Headers headers;
  // Counts arrivals, so a test can show that nothing was sent, or that no second request followed.
  int count = 0;
};

// An HTTP server on a free loopback port, listening on its own thread for as long as the object
// lives. Handlers are registered through server() after construction, and url() turns a path into
// an address the client can reach.
class LocalServer {
 public:
  LocalServer() {
    // Binding happens before the thread starts, so port_ is settled by the time url() can be
    // called.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~LocalServer() {
    // stop() makes listen_after_bind() return, which is what lets join() finish. Joining first
    // would block for ever, and destroying a thread that is still joinable would end the process.
    server_.stop();
    thread_.join();
  }
  httplib::Server& server() { return server_; }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  // Records every request's head into `seen` before its handler runs (the body is read later).
  void record(Seen& seen) {
    // `seen` is captured by reference, so it must be alive whenever a request arrives.
    server_.set_pre_routing_handler([&seen](const httplib::Request& req, httplib::Response&) {
      std::lock_guard guard(seen.lock);
      seen.method = req.method;
      // The target is the path together with its query, as the request line carried it.
      seen.target = req.target;
      seen.headers = req.headers;
      ++seen.count;
      // Unhandled passes the request on to the handler registered for its path; Handled would end
      // it here.
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// One request exercises the query, a header and a range on the way out, and the status, headers,
// length and body on the way back.
TEST(HttpClient, SendsHeadersAndRangeAndReadsTheWholeAnswer) {
  LocalServer local;
  Seen seen;
  local.record(seen);
  local.server().Get("/item", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("ETag", "\"v1\"");
    res.set_content("0123456789abcdefghij", "text/plain");  // the server cuts out the range
  });
  Client client;
  Request req;
  req.url = local.url("/item?$select=id");
  req.headers.add("Authorization", "Bearer t0k");
  // Both ends are inclusive: bytes 10 to 14 of the 20 served are "abcde", five bytes, and the
  // status becomes 206 instead of 200.
  req.range = Range::between(10, 14);
  auto res = client.send(req);
  ASSERT_TRUE(res) << res.error().text;
  EXPECT_EQ(res->status, 206);
  EXPECT_EQ(res->version, "HTTP/1.1");
  EXPECT_EQ(res->body, "abcde");
  // The server wrote "ETag"; asking for "etag" shows that the lookup ignores case.
  EXPECT_EQ(res->headers.get("etag").value_or(""), "\"v1\"");
  EXPECT_EQ(res->content_length, 5u);
  EXPECT_EQ(seen.target, "/item?$select=id");
  EXPECT_EQ(seen.headers.find("Range")->second, "bytes=10-14");
  EXPECT_EQ(seen.headers.find("Authorization")->second, "Bearer t0k");
}

// The three forms are an open end, two inclusive ends, and a suffix that counts back from the end
// of the content.
TEST(HttpClient, RangeHeaderForms) {
  EXPECT_EQ(Range::from(0).header_value(), "bytes=0-");
  EXPECT_EQ(Range::between(10, 14).header_value(), "bytes=10-14");
  EXPECT_EQ(Range::last_bytes(500).header_value(), "bytes=-500");
}

// A 302 comes back as an ordinary answer, not as an error, and the caller decides what to do with
// its Location.
TEST(HttpClient, NeverFollowsARedirect) {
  LocalServer local;
  Seen seen;
  local.record(seen);
  local.server().Get("/from", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", local.url("/to"));
  });
  local.server().Get("/to", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("moved", "text/plain");
  });
  Client client;
  Request req;
  req.url = local.url("/from");
  req.headers.add("Authorization", "Bearer secret");
  auto res = client.send(req);
  ASSERT_TRUE(res) << res.error().text;
  EXPECT_EQ(res->status, 302);
  // A followed redirect would have made this 2 and left "/to" as the last target.
  EXPECT_EQ(seen.count, 1);
  EXPECT_EQ(seen.target, "/from");
}

TEST(HttpClient, StreamsARequestBodyOfKnownLength) {
  LocalServer local;
  Seen seen;
  local.record(seen);
  local.server().Put("/upload", [&](const httplib::Request& req, httplib::Response& res) {
    seen.body = req.body;
    res.status = 201;
  });
  // The extra 17 bytes keep the size off any round buffer size, so the last piece read from the
  // source is a short one.
  std::string content(3 * 1024 * 1024 + 17, '\0');
  // Varying bytes let the final comparison notice pieces that were lost or swapped, which a body
  // of zeros would hide.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
  std::size_t offset = 0;
  Request req;
  req.method = "PUT";
  req.url = local.url("/upload");
  req.headers.add("Content-Type", "application/octet-stream");
  // The source is asked repeatedly for up to `size` bytes. It copies what is left, moves `offset`
  // on and returns the number copied, which is 0 once the content is used up. `content` and
  // `offset` are captured by reference and must outlive the send.
  req.body = BodySource{content.size(), [&](char* out, std::size_t size) {
                          std::size_t n = std::min(size, content.size() - offset);
                          std::memcpy(out, content.data() + offset, n);
                          offset += n;
                          return Result<std::size_t>(n);
                        }};
  Client client;
  auto res = client.send(std::move(req));
  ASSERT_TRUE(res) << res.error().text;
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(seen.method, "PUT");
  // The size given to BodySource is announced up front as the Content-Length.
  EXPECT_EQ(seen.headers.find("Content-Length")->second, std::to_string(content.size()));
  EXPECT_TRUE(seen.body == content);
}

// One handler serves all the methods, and `seen` is overwritten by each request, so the checks
// must follow their own send directly.
TEST(HttpClient, EmptyPutAndDeleteAndJsonPost) {
  LocalServer local;
  Seen seen;
  local.record(seen);
  auto ok = [&](const httplib::Request& req, httplib::Response& res) {
    seen.body = req.body;
    res.status = 204;
  };
  local.server().Put("/x", ok);
  local.server().Delete("/x", ok);
  local.server().Post("/x", ok);
  local.server().Patch("/x", ok);
  Client client;

  Request put;
  put.method = "PUT";
  put.url = local.url("/x");
  // An empty string is still a body: the request announces a length of 0, and no Content-Type is
  // made up for it.
  put.body = std::string();
  ASSERT_TRUE(client.send(put));
  EXPECT_EQ(seen.method, "PUT");
  EXPECT_EQ(seen.headers.find("Content-Length")->second, "0");
  EXPECT_EQ(seen.headers.count("Content-Type"), 0u);

  Request del;
  del.method = "DELETE";
  del.url = local.url("/x");
  ASSERT_TRUE(client.send(del));
  EXPECT_EQ(seen.method, "DELETE");

  Request patch;
  patch.method = "PATCH";
  patch.url = local.url("/x");
  patch.headers.add("Content-Type", "application/json");
  patch.body = std::string(R"({"name":"a"})");
  ASSERT_TRUE(client.send(patch));
  EXPECT_EQ(seen.method, "PATCH");
  EXPECT_EQ(seen.body, R"({"name":"a"})");
  EXPECT_EQ(seen.headers.find("Content-Type")->second, "application/json");
  // The body goes out without first asking the server for leave through an Expect header.
  EXPECT_EQ(seen.headers.count("Expect"), 0u);
}

// The server announces 100 bytes and delivers 60, so the body breaks off after a valid head.
TEST(HttpClient, ShortBodyIsAPartialBodyError) {
  LocalServer local;
  local.server().Get("/short", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100, "application/octet-stream",
                             [](std::size_t, std::size_t, httplib::DataSink& sink) {
                               std::string part(60, 'x');
                               sink.write(part.data(), part.size());
                               return false;  // the connection drops after 60 of 100 bytes
                             });
  });
  Client client;
  Request req;
  req.url = local.url("/short");
  // The fetch itself succeeds, because the head arrived complete; the loss only shows while
  // reading.
  auto stream = client.fetch(req);
  ASSERT_TRUE(stream) << stream.error().text;
  EXPECT_EQ((*stream)->head().content_length, 100u);
  std::string got;
  // Declared outside the loop so that the result which ended it can be examined afterwards.
  HttpResult<std::string> piece = std::string();
  for (;;) {
    piece = (*stream)->read();
    // A read ends the loop in two ways: an error, or an empty piece, which marks the regular end
    // of the body.
    if (!piece || piece->empty()) break;
    got += *piece;
  }
  // The end must be the error, not the empty piece; otherwise a cut-off body would pass for a
  // complete one. The 60 bytes before it were still handed out.
  ASSERT_FALSE(piece);
  EXPECT_EQ(got.size(), 60u);
  EXPECT_EQ(piece.error().kind, ErrorKind::kPartialBody);
  EXPECT_EQ(piece.error().expected_bytes, 100u);
  EXPECT_EQ(piece.error().received_bytes, 60u);
  EXPECT_TRUE(piece.error().temporary);
}

TEST(HttpClient, FetchHandsOutALargeBodyPieceByPiece) {
  LocalServer local;
  const std::size_t size = 8 * 1024 * 1024;
  local.server().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(size, "application/octet-stream",
                             [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               // Each call supplies at most 64 KiB, and the server calls again
                               // with the next offset until all 8 MiB are sent.
                               std::string part(std::min<std::size_t>(length, 65536), 'a');
                               for (std::size_t i = 0; i < part.size(); ++i) {
                                 // Each byte depends on its absolute position. As 251 is prime, a
                                 // shift by a power of two, such as a lost buffer, changes the
                                 // values.
                                 part[i] = static_cast<char>((offset + i) % 251);
                               }
                               return sink.write(part.data(), part.size());
                             });
  });
  Client client;
  Request req;
  req.url = local.url("/big");
  auto stream = client.fetch(req);
  ASSERT_TRUE(stream) << stream.error().text;
  std::size_t total = 0, largest = 0;
  bool in_order = true;
  for (;;) {
    auto piece = (*stream)->read();
    ASSERT_TRUE(piece) << piece.error().text;
    if (piece->empty()) break;
    // Samples one byte in 4099 instead of comparing all of them.
    for (std::size_t i = 0; i < piece->size(); i += 4099) {
      in_order &= static_cast<unsigned char>((*piece)[i]) == (total + i) % 251;
    }
    // Added only after the check above, which needs `total` to be the offset at which this piece
    // starts.
    total += piece->size();
    largest = std::max(largest, piece->size());
  }
  EXPECT_EQ(total, size);
  EXPECT_TRUE(in_order);
  // The transfer pauses instead of collecting the body behind the reader's back.
  EXPECT_LE(largest, 2u * 1024 * 1024);
}

// A service that never stops sending: gathering stops at the request's limit, plain or chunked,
// and a body announced larger than the limit is refused before any of it is read.
TEST(HttpClient, BodyLimitStopsAnEndlessAnswer) {
  LocalServer local;
  const std::string piece(64 * 1024, 'x');
  local.server().Get("/plain", [&](const httplib::Request&, httplib::Response& res) {
    // Given no length, the provider is called again and again; it ends only when a write fails
    // because the client has gone.
    res.set_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
      return sink.write(piece.data(), piece.size());
    });
  });
  local.server().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
      return sink.write(piece.data(), piece.size());
    });
  });
  local.server().Get("/announced", [&](const httplib::Request&, httplib::Response& res) {
    // Here the length is known and sent in the head: 3 MiB against the limit of 2 MiB set below.
    res.set_content(std::string(3 * 1024 * 1024, 'y'), "text/plain");
  });
  Client client;
  for (const char* path : {"/plain", "/chunked", "/announced"}) {
    SCOPED_TRACE(path);
    Request req;
    req.url = local.url(path);
    req.body_limit = 2 * 1024 * 1024;
    auto res = client.send(req);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().kind, ErrorKind::kTooLarge);
    EXPECT_EQ(res.error().text,
              "the response is too large: GET " + local.url(path) + ": more than 2 MiB");
    // The same limit applies to a stream, but there the fetch succeeds and the error comes from
    // read_all().
    auto stream = client.fetch(req);
    ASSERT_TRUE(stream) << stream.error().text;
    EXPECT_EQ((*stream)->read_all().error().kind, ErrorKind::kTooLarge);
  }
  // Without a limit a body of that size is read whole; a prefix reads only what it asks for.
  Request whole;
  whole.url = local.url("/announced");
  EXPECT_EQ(client.send(whole)->body.size(), 3u * 1024 * 1024);
  Request endless;
  endless.url = local.url("/chunked");
  auto stream = client.fetch(endless);
  ASSERT_TRUE(stream);
  EXPECT_EQ((*stream)->read_prefix(100).value(), std::string(100, 'x'));
}

TEST(HttpClient, ErrorTextsNeverShowTheQueryOrAHeader) {
  // A port nobody listens on: take one from a server and close it again.
  std::string url;
  {
    LocalServer local;
    // The URL is built while the server exists, and the port closes at the end of this block.
    url = local.url("/upload/abc?tempauth=SECRETQUERY");
  }
  Client client;
  Request req;
  req.method = "PUT";
  req.url = url;
  req.headers.add("Authorization", "Bearer SECRETTOKEN");
  req.body = std::string("data");
  auto res = client.send(req);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, ErrorKind::kConnect);
  EXPECT_TRUE(res.error().temporary);
  // The query and the header both contain "SECRET", so one search covers the two. The path,
  // checked next, stays in the text.
  EXPECT_EQ(res.error().text.find("SECRET"), std::string::npos) << res.error().text;
  EXPECT_NE(res.error().text.find("/upload/abc"), std::string::npos) << res.error().text;
}

TEST(HttpClient, HeaderValueWithALineBreakIsRefusedBeforeSending) {
  LocalServer local;
  Seen seen;
  local.record(seen);
  local.server().Get("/x",
                     [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  Client client;
  Request req;
  req.url = local.url("/x");
  // Sent as it stands, the line break would end this header and start another one.
  req.headers.add("If-Match", "\"a\"\r\nX-Evil: 1");
  auto res = client.send(req);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, ErrorKind::kInvalidRequest);
  // The error does not repeat the refused value, and the count of 0 shows that no request reached
  // the server.
  EXPECT_EQ(res.error().text.find("X-Evil"), std::string::npos);
  EXPECT_EQ(seen.count, 0);
}

// An answer that takes up to 3 s unless `release` is set.
void answer_slowly(LocalServer& local, const char* path, std::atomic<bool>& release) {
  // `release` is captured by reference and must outlive the request. It is polled every 10 ms, for
  // at most 300 rounds.
  local.server().Get(path, [&release](const httplib::Request&, httplib::Response& res) {
    for (int i = 0; i < 300 && !release; ++i) std::this_thread::sleep_for(10ms);
    res.status = 200;
  });
}

TEST(HttpClient, OverallTimeOutStopsAHungAnswer) {
  LocalServer local;
  std::atomic<bool> release{false};
  answer_slowly(local, "/slow", release);
  Client client;
  Request req;
  req.url = local.url("/slow");
  req.timeouts.total = 300ms;
  auto started = std::chrono::steady_clock::now();
  auto res = client.send(req);
  auto took = std::chrono::steady_clock::now() - started;
  // Set before the assertions, which may leave the test early: the handler then ends at once and
  // the server's destructor need not wait out the 3 s.
  release = true;
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, ErrorKind::kTimeout);
  // Below the 3 s the server would take, so the time-out ended the call and not a late answer; the
  // gap above 300 ms allows for a slow machine.
  EXPECT_LT(took, 2s);
}

TEST(HttpClient, CancelFlagAbandonsTheRequest) {
  LocalServer local;
  std::atomic<bool> release{false};
  answer_slowly(local, "/slow", release);
  Client client;
  std::atomic<bool> cancel{false};
  Request req;
  req.url = local.url("/slow");
  // The request holds only a pointer, so the flag must live until send() returns.
  req.cancel = &cancel;
  std::thread canceller([&] {
    // The delay lets the request get under way, so that a running one is abandoned.
    std::this_thread::sleep_for(100ms);
    cancel = true;
  });
  auto res = client.send(req);
  // Joined before any assertion: a failed ASSERT returns from the test, and destroying a joinable
  // thread would end the process.
  canceller.join();
  release = true;
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, ErrorKind::kCancelled);
}

// All threads share one Client, while each call has a Request of its own.
TEST(HttpClient, OneClientServesManyThreads) {
  LocalServer local;
  std::atomic<int> hits{0};
  local.server().Get("/n", [&](const httplib::Request& req, httplib::Response& res) {
    ++hits;
    res.set_content(req.get_param_value("i"), "text/plain");
  });
  Client client;
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        Request req;
        // The number is unique to each call, for example 307 for thread 3 and round 7, so an
        // answer delivered to the wrong thread would not match.
        req.url = local.url("/n?i=" + std::to_string(t * 100 + i));
        auto res = client.send(req);
        // Successes are only counted here and judged after the joins: 8 threads × 20 requests make
        // 160.
        if (res && res->body == std::to_string(t * 100 + i)) ++right;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(right.load(), 160);
  EXPECT_EQ(hits.load(), 160);
}

}  // namespace
}  // namespace vorn::net
