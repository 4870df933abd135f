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
}

Result<bool> commit_if_unchanged(AtomicFile& file, const std::optional<FileStamp>& expected) {
  const fs::path& target = file.target();
  for (;;) {
    // The program's other processes take the same lock on the file they replace, so that no two
    // of them pass the comparison before either has renamed.
    FileDescriptor held(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (held.valid()) {
      while (::flock(held.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return make_error(os_error_text(errno));
      }
      // Replaced while this process waited: the lock is on a file no longer there.
      const auto locked = file_stamp_of(held.get());
      const auto now = file_stamp(target);
      if (!locked || !now || locked->inode != now->inode || locked->device != now->device) continue;
    }
    if (file_stamp(target) != expected) return false;
    VORN_TRY(file.commit());
    return true;
  }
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
