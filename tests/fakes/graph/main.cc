// fake_graph: the fake Graph server as a program, for manual runs and benchmarks.
//
//   fake_graph [--latency-ms N] [--files N] [--redirect-downloads] [--token T]
//
// Prints its addresses ("graph_root: ...", "identity_base: ...", "content_base: ...",
// "folder_url: ...", "token: ...") and serves until it gets SIGINT or SIGTERM. --files puts N
// small files into the folder "many/".
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fmt/format.h"
#include "tests/fakes/graph/fake_graph.h"

int main(int argc, char** argv) {
  vorn::fakes::FakeGraph::Options options;
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "fake_graph: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--latency-ms") {
      options.latency = std::chrono::milliseconds(std::stol(value()));
    } else if (arg == "--files") {
      files = std::stoi(value());
    } else if (arg == "--redirect-downloads") {
      options.redirect_downloads = true;
    } else if (arg == "--token") {
      options.token = value();
    } else {
      std::fprintf(stderr,
                   "usage: fake_graph [--latency-ms N] [--files N] "
                   "[--redirect-downloads] [--token T]\n");
      return 2;
    }
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto latency = options.latency;
  options.latency = std::chrono::milliseconds(0);
  vorn::fakes::FakeGraph fake(options);
  fake.put_folder("many");
  for (int i = 0; i < files; ++i) fake.put_file(fmt::format("many/file-{:05}.md", i), "# note\n");
  fake.set_latency(latency);
  std::printf("graph_root: %s\nidentity_base: %s\ncontent_base: %s\nfolder_url: %s\ntoken: %s\n",
              fake.graph_root().c_str(), fake.identity_base().c_str(), fake.content_base().c_str(),
              fake.folder_url().c_str(), fake.token().c_str());
  std::fflush(stdout);
  int got = 0;
  sigwait(&signals, &got);
  return 0;
}
