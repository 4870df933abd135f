// The process-wide lock of each workbook file and the replacement that renames only over the
// version it was made from.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "app/workbook/internal.h"
#include "app/workbook/workbook.h"

namespace vorn::workbook {

namespace {

std::string lock_key(const fs::path& path) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return fs::absolute(path).lexically_normal().string();
  return c.string();
}

}  // namespace

WorkbookFileLock::WorkbookFileLock(const fs::path& path) {
  // Entries stay for the life of the process: one small mutex per workbook file touched.
  static std::mutex registry_mutex;
  static std::map<std::string, std::shared_ptr<std::mutex>> registry;
  {
    std::lock_guard guard(registry_mutex);
    auto& slot = registry[lock_key(path)];
    if (!slot) slot = std::make_shared<std::mutex>();
    mutex_ = slot;
  }
  lock_ = std::unique_lock(*mutex_);
  // The program's other processes: an advisory lock on the file itself, taken again when the
  // file was replaced while this one waited (the lock then held a file no longer there). Where
  // the file system has no such locks, the stamp check before each rename stands alone.
  for (int attempt = 0; attempt < kReplaceAttempts * 4; ++attempt) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat held {};
    if (!file.valid() || ::fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode)) return;
    int rc;
    while ((rc = ::flock(file.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) return;
    struct stat now {};
    if (::stat(path.c_str(), &now) == 0 && now.st_ino == held.st_ino && now.st_dev == held.st_dev) {
      held_ = std::move(file);
      return;
    }
  }
}

Result<bool> commit_if_unchanged(AtomicFile& file, const std::optional<FileStamp>& expected) {
  if (file_stamp(file.target()) != expected) return false;
  VORN_TRY(file.commit());
  return true;
}

Result<bool> replace_workbook_file_if_unchanged(const fs::path& workbook, std::string_view bytes,
                                                const std::optional<FileStamp>& expected,
                                                std::optional<FileStamp>* written) {
  VORN_TRY(check_archive_has_manifest(bytes));
  auto file = AtomicFile::create(workbook);
  if (!file) return std::move(file).error();
  VORN_TRY(file->write(bytes));
  VORN_TRY(file->finish());
  // Another process may have replaced the file since it was read: renaming now would drop its
  // version, so the caller starts again from it.
  auto committed = commit_if_unchanged(*file, expected);
  if (!committed || !*committed) return committed;
  if (written) *written = file->stamp();
  return true;
}

}  // namespace vorn::workbook
