// Packing sessions, the empty workbook, the closed workbook's manifest and the replacement of a
// workbook file.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "app/workbook/internal.h"
#include "app/workbook/workbook.h"

namespace vorn::workbook {

void WorkbookEnv::log(std::string_view event, std::string_view detail) const {
  if (diag) diag(event, detail);
}

DocumentPayload WorkbookEnv::default_content(ItemKind kind, const std::string& title) const {
  if (default_payload) return default_payload(kind, title);
  return DocumentPayload{};
}

std::string manifest_to_pretty(const WorkbookManifest& manifest) {
  return record_to_pretty(manifest);
}

Result<std::string> pack_session_folder(const fs::path& folder,
                                        const std::optional<std::string>& password) {
  return pack_folder_to_zip(folder, PackOptions{password, 0, std::nullopt});
}

Status pack_folder_into_zip_file(const fs::path& zip_path, const fs::path& folder) {
  auto bytes = pack_folder_to_zip(folder, PackOptions{});
  if (!bytes) return std::move(bytes).error();
  return write_file_atomic(zip_path, *bytes);
}

namespace {

constexpr std::size_t kHugePage = 2u << 20;

// Anonymous memory of at least `size` bytes; huge pages are asked for, not required.
char* map_memory(std::size_t size) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (size >= kHugePage) ::madvise(p, size, MADV_HUGEPAGE);
  return static_cast<char*>(p);
}

}  // namespace

namespace {

// Parts small enough for the hash to start early, large enough to keep the calls few; whole
// huge pages, so that each reader zeroes pages of its own.
constexpr std::size_t kPart = 4u << 20;
// Below this a file is read on the caller's thread alone.
constexpr std::size_t kParallelFrom = 4 * kPart;
constexpr unsigned kReaders = 4;

// Reads the first `want` bytes of `fd` into `data` in parts on several threads: the kernel's
// zeroing of fresh pages, not the copy, is most of a large read. The hash is handed the bytes
// strictly in file order, as far as the parts are complete. Returns the length of the complete
// start (short when the file shrank) or an errno value.
std::variant<std::size_t, int> read_parts_in_parallel(int fd, char* data, std::size_t want,
                                                      ConcurrentHash* hashing) {
  const std::size_t parts = (want + kPart - 1) / kPart;
  std::vector<std::size_t> got(parts, 0);
  std::vector<bool> done(parts, false);
  std::mutex mutex;
  std::size_t in_order = 0;  // parts complete from the start
  std::size_t prefix = 0;    // bytes complete from the start
  bool stopped = false;      // a short part or an error ends the ordered start
  int error = 0;
  std::atomic<std::size_t> next{0};
  auto finish = [&](std::size_t i, std::size_t n, int e) {
    std::lock_guard lock(mutex);
    got[i] = n;
    done[i] = true;
    if (e && !error) error = e;
    const std::size_t before = prefix;
    while (!stopped && in_order < parts && done[in_order]) {
      const std::size_t length = std::min(kPart, want - in_order * kPart);
      prefix += got[in_order];
      if (got[in_order] < length) stopped = true;
      ++in_order;
    }
    if (hashing && prefix > before) hashing->extend({data, prefix});
  };
  auto loop = [&] {
    for (std::size_t i = next.fetch_add(1); i < parts; i = next.fetch_add(1)) {
      const std::size_t start = i * kPart;
      const std::size_t length = std::min(kPart, want - start);
      std::size_t have = 0;
      int e = 0;
      while (have < length) {
        const ssize_t n =
            ::pread(fd, data + start + have, length - have, static_cast<off_t>(start + have));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) e = errno;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
      }
      finish(i, have, e);
    }
  };
  std::vector<std::thread> readers;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned t = 1; t < std::min(kReaders, cores) && t < parts; ++t) {
    try {
      readers.emplace_back(loop);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others share the parts
    }
  }
  loop();
  for (auto& t : readers) t.join();
  if (error) return error;
  return prefix;
}

}  // namespace

Result<FileBytes> FileBytes::read(const fs::path& path, ConcurrentHash* hashing) {
  // A pipe or a device named like a workbook is refused rather than waited on.
  auto opened = open_regular_file(path);
  if (!opened) return std::move(opened).error();
  FileDescriptor file = std::move(*opened);
  const int fd = file.get();
  struct stat st {};
  std::size_t want = 0;
  FileBytes out;
  if (::fstat(fd, &st) == 0) {
    out.stamp_ = file_stamp_of(fd);
    if (S_ISREG(st.st_mode) && st.st_size > 0) want = static_cast<std::size_t>(st.st_size);
  }
  auto fail = [&](int e) {
    if (hashing) hashing->settle();  // before the bytes go
    file.close();
    return make_error(os_error_text(e));
  };
  out.capacity_ = std::max<std::size_t>(want + 1, 4096);  // the spare byte shows a file that grew
  out.data_ = map_memory(out.capacity_);
  if (!out.data_) return fail(errno);
  if (want >= kParallelFrom) {
    const auto start = read_parts_in_parallel(fd, out.data_, want, hashing);
    if (const int* e = std::get_if<int>(&start)) return fail(*e);
    out.size_ = std::get<std::size_t>(start);
    if (::lseek(fd, static_cast<off_t>(out.size_), SEEK_SET) < 0) return fail(errno);
  }
  // The rest in order from where the complete start ends: all of a small file, the end of a file
  // that grew, or the end of one that shrank.
  for (;;) {
    if (out.size_ == out.capacity_) {
      if (hashing) hashing->settle();  // the bytes may move
      void* grown = ::mremap(out.data_, out.capacity_, out.capacity_ * 2, MREMAP_MAYMOVE);
      if (grown == MAP_FAILED) return fail(errno);
      out.data_ = static_cast<char*>(grown);
      out.capacity_ *= 2;
    }
    const std::size_t room = out.capacity_ - out.size_;
    const ssize_t n = ::read(fd, out.data_ + out.size_, hashing ? std::min(room, kPart) : room);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    out.size_ += static_cast<std::size_t>(n);
    if (hashing) hashing->extend(out.view());
  }
  file.close();
  return out;
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : stamp_(other.stamp_), data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
  other.data_ = nullptr;
  other.size_ = other.capacity_ = 0;
}

FileBytes::~FileBytes() {
  if (data_) ::munmap(data_, capacity_);
}

Result<std::string> new_workbook_bytes() {
  WorkbookManifest manifest;
  manifest.version = 1;
  manifest.id = random_id(8);
  auto writer = ZipWriter::to_memory();
  if (!writer) return std::move(writer).error();
  VORN_TRY(writer->add_dir(".vorn/"));
  VORN_TRY(
      writer->add_file(".vorn/manifest.json", manifest_to_pretty(manifest), FileEntryOptions{}));
  return writer->finish();
}

Result<std::optional<WorkbookManifest>> read_manifest_from_container(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::move(bytes).error();
  auto entry = read_plain_zip_entry(*bytes, ".vorn/manifest.json");
  if (!entry) return std::move(entry).error();
  if (!entry->has_value()) return std::optional<WorkbookManifest>();
  auto manifest = parse_record<WorkbookManifest>(**entry);
  if (!manifest) return std::move(manifest).error();
  return std::optional<WorkbookManifest>(std::move(*manifest));
}

Result<bool> vorn_is_workbook_encrypted(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::move(bytes).error();
  return zip_has_encrypted_entries(*bytes);
}

Status check_archive_has_manifest(std::string_view bytes) {
  auto has = zip_has_entry(bytes, ".vorn/manifest.json");
  if (!has) return std::move(has).error();
  if (!*has) return make_error(kManifestNotFound);
  return {};
}

Status replace_workbook_file(const fs::path& workbook, std::string_view bytes) {
  VORN_TRY(check_archive_has_manifest(bytes));
  return write_file_atomic(workbook, bytes);
}

}  // namespace vorn::workbook
