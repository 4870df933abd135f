// fake_identity: the fake identity platform as a program, and with --graph a fake Graph server
// that accepts the access tokens it issues: the two outside services of the remote libraries,
// for end-to-end runs and benchmarks.
//
//   fake_identity [--graph] [--expires-in S] [--token-latency-ms N] [--latency-ms N]
//
// Prints "identity_base: ..." and "client_id: ...", with --graph also "graph_root: ..." and
// "folder_url: ...", then serves until SIGINT or SIGTERM. Test hooks under the identity base:
//   POST /_fake/revoke                          every refresh token is refused from now on
//   GET  /_fake/token-requests                  how many token requests arrived
//   GET  /_fake/authorize-query                 the last authorize request's query
//   POST /_fake/next-redirect?state=S           the next redirect carries state S
//   POST /_fake/next-redirect?error=E&error_description=D
//   GET  /_fake/graph/file?path=P               a file of the shared folder (404 when missing)
//   PUT  /_fake/graph/file?path=P               replaces (or creates) it with the body
//   POST /_fake/graph/fault?op=OP&status=S&times=N&retryAfter=R&delayMs=D
//                                               the next N requests of OP (-1: all) answer S
//   POST /_fake/graph/refuse-tokens             every token Graph accepted so far gets 401
//   POST /_fake/graph/clear-faults              forgets the faults still scripted
//   POST /_fake/token-latency?ms=N              token requests are answered N ms late
// A fault may also say endless=plain or endless=chunked: a body that never ends.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "fmt/format.h"
#include "tests/fakes/graph/fake_graph.h"
#include "tests/fakes/identity/fake_identity.h"

namespace {

using vorn::fakes::FakeGraph;
using vorn::fakes::FakeIdentity;

std::atomic<FakeIdentity*> identity{nullptr};
std::atomic<FakeGraph*> graph{nullptr};

std::string decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::map<std::string, std::string> query_map(const std::string& query) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start < query.size()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string::npos) amp = query.size();
    const std::string piece = query.substr(start, amp - start);
    const std::size_t eq = piece.find('=');
    if (eq != std::string::npos) out[decode(piece.substr(0, eq))] = decode(piece.substr(eq + 1));
    start = amp + 1;
  }
  return out;
}

std::optional<std::pair<int, std::string>> hooks(const std::string& method, const std::string& path,
                                                 const std::string& query,
                                                 const std::string& body) {
  FakeIdentity* id = identity.load();
  if (id == nullptr) return std::nullopt;
  auto q = query_map(query);
  if (method == "POST" && path == "/_fake/revoke") {
    id->revoke_refresh_tokens();
    return std::pair{200, std::string("ok")};
  }
  if (method == "POST" && path == "/_fake/token-latency") {
    id->set_token_latency(std::chrono::milliseconds(std::stol(q["ms"])));
    return std::pair{200, std::string("ok")};
  }
  if (method == "GET" && path == "/_fake/token-requests") {
    return std::pair{200, std::to_string(id->token_requests())};
  }
  if (method == "GET" && path == "/_fake/authorize-query") {
    auto all = id->authorize_queries();
    return std::pair{200, all.empty() ? std::string() : all.back()};
  }
  if (method == "POST" && path == "/_fake/next-redirect") {
    vorn::fakes::ScriptedRedirect script;
    if (q.contains("state")) script.state = q["state"];
    if (q.contains("error")) script.error = q["error"];
    if (q.contains("error_description")) script.error_description = q["error_description"];
    id->script_next_redirect(script);
    return std::pair{200, std::string("ok")};
  }
  FakeGraph* g = graph.load();
  if (g != nullptr && method == "POST" && path == "/_fake/graph/fault") {
    vorn::fakes::Fault fault;
    fault.op = q["op"];
    fault.status = q.contains("status") ? std::stoi(q["status"]) : 0;
    fault.times = q.contains("times") ? std::stoi(q["times"]) : 1;
    if (q.contains("retryAfter")) fault.headers.emplace_back("Retry-After", q["retryAfter"]);
    if (q.contains("delayMs")) fault.delay = std::chrono::milliseconds(std::stol(q["delayMs"]));
    if (q["endless"] == "plain") fault.endless = vorn::fakes::Fault::Endless::kPlain;
    if (q["endless"] == "chunked") fault.endless = vorn::fakes::Fault::Endless::kChunked;
    fault.body = body;
    g->add_fault(std::move(fault));
    return std::pair{200, std::string("ok")};
  }
  if (g != nullptr && method == "POST" && path == "/_fake/graph/clear-faults") {
    g->clear_faults();
    return std::pair{200, std::string("ok")};
  }
  if (g != nullptr && method == "POST" && path == "/_fake/graph/refuse-tokens") {
    g->refuse_held_tokens();
    return std::pair{200, std::string("ok")};
  }
  if (g != nullptr && path == "/_fake/graph/file") {
    if (method == "GET") {
      auto content = g->file(q["path"]);
      if (!content) return std::pair{404, std::string()};
      return std::pair{200, *content};
    }
    if (method == "PUT") {
      g->put_file(q["path"], body);
      return std::pair{200, std::string("ok")};
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  FakeIdentity::Options options;
  FakeGraph::Options graph_options;
  bool with_graph = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "fake_identity: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--graph") {
      with_graph = true;
    } else if (arg == "--expires-in") {
      options.expires_in = std::stoull(value());
    } else if (arg == "--token-latency-ms") {
      options.token_latency = std::chrono::milliseconds(std::stol(value()));
    } else if (arg == "--latency-ms") {
      graph_options.latency = std::chrono::milliseconds(std::stol(value()));
    } else {
      std::fprintf(stderr,
                   "usage: fake_identity [--graph] [--expires-in S] [--token-latency-ms N] "
                   "[--latency-ms N]\n");
      return 2;
    }
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::unique_ptr<FakeGraph> fake_graph;
  if (with_graph) {
    fake_graph = std::make_unique<FakeGraph>(graph_options);
    graph = fake_graph.get();
    options.on_access_token = [](const std::string& token, std::chrono::seconds lifetime) {
      if (FakeGraph* g = graph.load()) g->accept_token(token, lifetime);
    };
  }
  options.extra = hooks;
  FakeIdentity fake(options);
  identity = &fake;
  std::printf("identity_base: %s\nclient_id: %s\n", fake.base().c_str(), fake.client_id().c_str());
  if (fake_graph) {
    std::printf("graph_root: %s\nfolder_url: %s\n", fake_graph->graph_root().c_str(),
                fake_graph->folder_url().c_str());
  }
  std::fflush(stdout);
  int got = 0;
  sigwait(&signals, &got);
  identity = nullptr;
  graph = nullptr;
  return 0;
}
