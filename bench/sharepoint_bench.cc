// The SharePoint service's side of bench/run_sharepoint.sh: one measured operation per run, so
// that each run's peak memory is its own. The script starts the fake Graph server and times
// curl against the same fake in the same run.
//
//   sharepoint_bench write|read|read-memory --graph-root=URL --folder-url=URL --token=T
//                    --path=P --size=N [--out=FILE]
//   sharepoint_bench list --graph-root=URL --folder-url=URL --token=T --path=P --limit=N
//
// write: the content from memory; read: streamed into --out, as `curl -o` does; read-memory:
// the whole content into one storage buffer. Prints "seconds=S peak_bytes=B [entries=N]": the
// wall time of the operation and how far the process's peak resident size rose above what it
// held before the content was made.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/bench_timing.h"
#include "services/sharepoint/sharepoint.h"

namespace {

long resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

long peak_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;
}

std::string content_of(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using vorn::bench::string_arg;
  if (argc < 2) {
    std::fprintf(stderr, "usage: sharepoint_bench write|read|list --graph-root=URL ...\n");
    return 2;
  }
  std::string mode = argv[1];
  setenv("VORN_GRAPH_ROOT", string_arg(argc, argv, "graph-root", "").c_str(), 1);
  std::string path = string_arg(argc, argv, "path", "bench/ours.bin");
  std::size_t size = std::stoull(string_arg(argc, argv, "size", "67108864"));

  vorn::storage::Registry registry;
  vorn::sharepoint::register_sharepoint_service(registry);
  auto op = registry.build("sharepoint", {{"folder_url", string_arg(argc, argv, "folder-url", "")},
                                          {"access_token", string_arg(argc, argv, "token", "")}});
  if (!op) {
    std::fprintf(stderr, "%s\n", op.error().to_string().c_str());
    return 1;
  }
  long before = resident_bytes();

  if (mode == "write") {
    vorn::storage::Buffer content(content_of(size));
    vorn::storage::Result<vorn::storage::Metadata> meta = vorn::storage::Error();
    double took = vorn::bench::time_secs([&] { meta = op->write(path, content); });
    if (!meta || meta->content_length.value_or(size) != size) {
      std::fprintf(stderr, "write failed: %s\n",
                   meta ? "wrong size" : meta.error().to_string().c_str());
      return 1;
    }
    std::printf("seconds=%.4f peak_bytes=%ld\n", took, peak_bytes() - before);
    return 0;
  }
  if (mode == "read") {
    std::string out = string_arg(argc, argv, "out", "/dev/null");
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
      std::perror(out.c_str());
      return 1;
    }
    std::uint64_t total = 0;
    std::string failure;
    double took = vorn::bench::time_secs([&] {
      auto stream = op->read_stream(path);
      if (!stream) {
        failure = stream.error().to_string();
        return;
      }
      for (;;) {
        auto piece = stream->next();
        if (!piece) {
          failure = piece.error().to_string();
          return;
        }
        if (piece->empty()) break;
        for (std::size_t i = 0; i < piece->chunk_count(); ++i) {
          std::string_view chunk = piece->chunk(i);
          if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
            failure = "short write";
            return;
          }
        }
        total += piece->size();
      }
    });
    ::close(fd);
    if (!failure.empty() || total != size) {
      std::fprintf(stderr, "read failed: %s\n", failure.empty() ? "wrong size" : failure.c_str());
      return 1;
    }
    std::printf("seconds=%.4f peak_bytes=%ld\n", took, peak_bytes() - before);
    return 0;
  }
  if (mode == "read-memory") {
    vorn::storage::Result<vorn::storage::Buffer> got = vorn::storage::Error();
    double took = vorn::bench::time_secs([&] { got = op->read(path); });
    if (!got || got->size() != size) {
      std::fprintf(stderr, "read failed: %s\n",
                   got ? "wrong size" : got.error().to_string().c_str());
      return 1;
    }
    std::printf("seconds=%.4f peak_bytes=%ld\n", took, peak_bytes() - before);
    return 0;
  }
  if (mode == "list") {
    vorn::storage::ListOptions options;
    options.limit = std::stoull(string_arg(argc, argv, "limit", "200"));
    vorn::storage::Result<std::vector<vorn::storage::Entry>> entries = vorn::storage::Error();
    double took = vorn::bench::time_secs([&] { entries = op->list(path, options); });
    if (!entries) {
      std::fprintf(stderr, "list failed: %s\n", entries.error().to_string().c_str());
      return 1;
    }
    std::printf("seconds=%.4f peak_bytes=%ld entries=%zu\n", took, peak_bytes() - before,
                entries->size());
    return 0;
  }
  std::fprintf(stderr, "unknown mode: %s\n", mode.c_str());
  return 2;
}
