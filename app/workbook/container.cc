// Packing sessions, the empty workbook, the closed workbook's manifest and the replacement of a
// workbook file.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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
  auto writer = ZipWriter::to_file(zip_path);
  if (!writer) return std::move(writer).error();
  VORN_TRY(pack_folder_into_zip(*writer, folder, folder, FileEntryOptions{}));
  auto done = writer->finish();
  if (!done) return std::move(done).error();
  return {};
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

Result<FileBytes> FileBytes::read(const fs::path& path, ConcurrentHash* hashing) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_error(os_error_text(errno));
  struct stat st {};
  std::size_t want = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    want = static_cast<std::size_t>(st.st_size);
  }
  FileBytes out;
  auto fail = [&](int e) {
    if (hashing) hashing->settle();  // before the bytes go
    ::close(fd);
    return make_error(os_error_text(e));
  };
  out.capacity_ = std::max<std::size_t>(want + 1, 4096);  // the spare byte shows a file that grew
  out.data_ = map_memory(out.capacity_);
  if (!out.data_) return fail(errno);
  // Parts small enough for the hash to start early, large enough to keep the calls few.
  constexpr std::size_t kPart = 4u << 20;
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
  ::close(fd);
  return out;
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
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

fs::path workbook_temp_file(const fs::path& workbook) {
  fs::path temp = workbook;
  temp.replace_extension("vorn.tmp");
  return temp;
}

Status write_workbook_temp_file(const fs::path& workbook, std::string_view bytes) {
  const fs::path temp = workbook_temp_file(workbook);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return make_error(os_error_text(errno));
  // The replacement keeps the permissions of the workbook it replaces.
  struct stat st {};
  if (::stat(workbook.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return make_error(os_error_text(e));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return make_error(os_error_text(e));
  }
  if (::close(fd) != 0) return make_error(os_error_text(errno));
  return {};
}

namespace {
void sync_folder(const fs::path& file) {
  fs::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}
}  // namespace

Status replace_workbook_file(const fs::path& workbook, std::string_view bytes) {
  VORN_TRY(write_workbook_temp_file(workbook, bytes));
  VORN_TRY(rename_with_retry(workbook_temp_file(workbook), workbook));
  sync_folder(workbook);
  return {};
}

}  // namespace vorn::workbook
