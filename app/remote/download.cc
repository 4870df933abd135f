// Content of remote files, brought down through a temporary file: a download never gathers in
// memory on its way (a body that never ends stops at the service's content limit, on disk), and
// only a finished, bounded file is read back.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/platform/temp_root.h"
#include "app/remote/internal.h"

namespace vorn::remote {

namespace {

// An anonymous file in the per-user temporary root, gone when closed.
class ScratchFile {
 public:
  static Result<ScratchFile> open() {
    auto root = platform::workbook_temp_root();
    if (!root) return std::move(root).error();
    int fd = ::open(root->c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
      // A file system without anonymous files: a named one, unlinked at once.
      std::string name = (*root / ".download-XXXXXX").string();
      fd = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd < 0)
        return make_error(
            fmt::format("could not create a temporary file: {}", std::strerror(errno)));
      ::unlink(name.c_str());
    }
    return ScratchFile(fd);
  }
  ScratchFile(ScratchFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ScratchFile& operator=(ScratchFile&&) = delete;
  ~ScratchFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  Status append(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        return make_error(
            fmt::format("could not write a temporary file: {}", std::strerror(errno)));
      bytes.remove_prefix(static_cast<std::size_t>(n));
      size_ += static_cast<std::uint64_t>(n);
    }
    return {};
  }

  Result<std::string> read_back() const {
    std::string out(static_cast<std::size_t>(size_), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n =
          ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        return make_error(fmt::format("could not read a temporary file: {}", std::strerror(errno)));
      done += static_cast<std::size_t>(n);
    }
    return out;
  }

 private:
  explicit ScratchFile(int fd) : fd_(fd) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

storage::Error local_failure(const Error& failure) {
  return storage::Error(storage::ErrorKind::kUnexpected, failure.message);
}

}  // namespace

storage::Result<std::string> download_content(const storage::Operator& op,
                                              const std::string& path) {
  // Failures while the body streams in name the operation as the layer's own read would.
  auto decorate = [&](storage::Error e) {
    e.with_operation("read");
    e.with_context("service", op.info().scheme);
    if (!path.empty()) e.with_context("path", path);
    return e;
  };
  auto stream = op.read_stream(path);
  if (!stream) return std::move(stream).error();
  auto file = ScratchFile::open();
  if (!file) return decorate(local_failure(file.error()));
  for (;;) {
    auto piece = stream->next();
    if (!piece) return decorate(std::move(piece).error());
    if (piece->empty()) break;
    for (std::size_t i = 0; i < piece->chunk_count(); ++i) {
      if (auto written = file->append(piece->chunk(i)); !written) {
        return decorate(local_failure(written.error()));
      }
    }
  }
  auto bytes = file->read_back();
  if (!bytes) return decorate(local_failure(bytes.error()));
  return std::move(*bytes);
}

}  // namespace vorn::remote
