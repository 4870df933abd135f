// Where the queue keeps its files, and the per-document lock that serialises changes to them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <system_error>

#include "app/review/review.h"
#include "app/review/storage_internal.h"
#include "core/files.h"

namespace vorn::review {
namespace fs = std::filesystem;

namespace {

// Any stat failure counts as "no file", not just a missing one, so the readers below report an
// empty result rather than an error in that case. stat follows links, so a link whose target is
// gone also reads as absent.
bool metadata_readable(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A folder that already exists is no error, so every writer can call this right before it writes.
Status create_parent_folders(const fs::path& file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return make_error(os_error_text(ec.value()));
  return {};
}

// An absent file counts as removed, which lets callers repeat a removal or ask for one without
// checking first.
Status remove_if_present(const fs::path& path) {
  if (!metadata_readable(path)) return {};
  if (::unlink(path.c_str()) != 0) return make_error(os_error_text(errno));
  return {};
}

}  // namespace

// The same base folder may be named in several ways (relative, with "..", through links).
std::string document_lock_key(const fs::path& base, std::string_view id) {
  // Nothing here throws; each failing step falls back to a weaker form of the path.
  // weakly_canonical resolves links in the part that exists and tidies the rest, so a base folder
  // that is yet to be created still gets a key.
  std::error_code ec;
  fs::path absolute = fs::absolute(base, ec);
  if (ec) absolute = base;
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  if (ec) canonical = absolute.lexically_normal();
  std::string key = canonical.string();
  // The NUL byte marks where the folder ends, so folder "/a" with id "bc" and folder "/ab" with id
  // "c" get different keys. The flat id is used because ids that flatten alike share files and so
  // must share a lock.
  key.push_back('\0');
  key += flatten_document_id(id);
  return key;
}

namespace {

// The registry lock guards only the map and is released before the caller locks the returned
// mutex. Entries are never erased, so the reference stays valid for the life of the process. The
// mutex is recursive because a thread that already holds a document's lock may call the writers
// below, which lock again.
std::recursive_mutex& document_mutex(const std::string& key) {
  static std::mutex registry_lock;
  static std::map<std::string, std::unique_ptr<std::recursive_mutex>> registry;
  std::lock_guard guard(registry_lock);
  auto& slot = registry[key];
  if (!slot) slot = std::make_unique<std::recursive_mutex>();
  return *slot;
}

}  // namespace

// Turns the id into one path component, so "a/b:c" becomes "a__b__c" and cannot add folder levels.
// The mapping is one-way: "a/b" and "a:b" both give "a__b".
std::string flatten_document_id(std::string_view id) {
  std::string flat;
  flat.reserve(id.size());
  for (char c : id) {
    if (c == '/' || c == ':' || c == '\\') {
      flat += "__";
    } else {
      flat.push_back(c);
    }
  }
  return flat;
}

fs::path pending_update_path(const fs::path& base, std::string_view id) {
  return base / ".vorn" / "Pending" / (flatten_document_id(id) + ".json");
}

// A log with one operation per line, unlike the pending update, which is a single record rewritten
// whole.
fs::path staging_file_path(const fs::path& base, std::string_view id) {
  return base / ".vorn" / "Staging" / (flatten_document_id(id) + ".jsonl");
}

DocumentLock::DocumentLock(const fs::path& base, std::string_view id)
    : lock_(document_mutex(document_lock_key(base, id))) {}

// A missing file is a normal empty result, while a file that cannot be read or parsed is an error.
// No lock is taken here, so a caller that reads, changes and writes back must hold a DocumentLock
// across all three steps.
Result<std::optional<PendingUpdate>> read_pending_update(const fs::path& base,
                                                         std::string_view id) {
  const fs::path path = pending_update_path(base, id);
  if (!metadata_readable(path)) return std::optional<PendingUpdate>{};
  auto text = read_file(path);
  if (!text) return std::move(text).error();
  auto update = parse_pending_update(*text);
  if (!update) return std::move(update).error();
  return std::optional<PendingUpdate>(std::move(*update));
}

Status write_pending_update(const fs::path& base, std::string_view id,
                            const PendingUpdate& update) {
  DocumentLock lock(base, id);
  const fs::path path = pending_update_path(base, id);
  VORN_TRY(create_parent_folders(path));
  return write_file_atomic(path, pending_update_text(update));
}

Status remove_pending_update(const fs::path& base, std::string_view id) {
  DocumentLock lock(base, id);
  return remove_if_present(pending_update_path(base, id));
}

// No log means no staged operations, hence an empty list and not an error.
Result<std::vector<RowOp>> read_staged_row_ops(const fs::path& base, std::string_view id) {
  const fs::path path = staging_file_path(base, id);
  if (!metadata_readable(path)) return std::vector<RowOp>{};
  auto text = read_file(path);
  if (!text) return std::move(text).error();
  return parse_row_op_lines(*text);
}

Status append_row_op(const fs::path& base, std::string_view id, const RowOp& op) {
  DocumentLock lock(base, id);
  const fs::path path = staging_file_path(base, id);
  VORN_TRY(create_parent_folders(path));
  std::string line = write_row_op(op);
  line.push_back('\n');
  // O_APPEND puts each write at the current end of the file, and O_CREAT starts the log with the
  // first operation.
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) return make_error(os_error_text(errno));
  std::string_view rest = line;
  // write may take only part of the buffer: if 60 of 100 bytes go out, the next round sends the
  // remaining 40. An interrupted call wrote nothing and is simply tried again.
  while (!rest.empty()) {
    ssize_t n = ::write(fd.get(), rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    // Without this exit a write that makes no progress would loop forever.
    if (n == 0) return make_error("failed to write whole buffer");
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Closed by hand because some write errors only surface at close, and they must fail the append.
  if (fd.close() != 0) return make_error(os_error_text(errno));
  return {};
}

Status remove_staged_row_ops(const fs::path& base, std::string_view id) {
  DocumentLock lock(base, id);
  return remove_if_present(staging_file_path(base, id));
}

Status replace_staged_row_ops(const fs::path& base, std::string_view id,
                              const std::vector<RowOp>& ops) {
  DocumentLock lock(base, id);
  const fs::path path = staging_file_path(base, id);
  // An empty list is stored as no file at all.
  if (ops.empty()) return remove_if_present(path);
  std::string text;
  for (const RowOp& op : ops) {
    text += write_row_op(op);
    text.push_back('\n');
  }
  VORN_TRY(create_parent_folders(path));
  return write_file_atomic(path, text);
}

Status append_row_ops_atomically(const fs::path& base, std::string_view id,
                                 const std::vector<RowOp>& ops) {
  DocumentLock lock(base, id);
  const fs::path path = staging_file_path(base, id);
  // Read under the lock, so no append_row_op in this process can add a line between this read and
  // the rewrite, which would then drop it.
  auto existing = read_file_if_present(path);
  if (!existing) return std::move(existing).error();
  std::string text = existing->value_or(std::string());
  // If the last line lacks its newline, the first new operation would be glued onto it and both
  // would be spoiled.
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  for (const RowOp& op : ops) {
    text += write_row_op(op);
    text.push_back('\n');
  }
  VORN_TRY(create_parent_folders(path));
  return write_file_atomic(path, text);
}

// No value and an empty string differ: the first removes the file, the second writes an empty one.
Status restore_file(const fs::path& path, const std::optional<std::string>& bytes) {
  if (!bytes) return remove_if_present(path);
  VORN_TRY(create_parent_folders(path));
  return write_file_atomic(path, *bytes);
}

Result<std::optional<std::string>> read_file_if_present(const fs::path& path) {
  if (!metadata_readable(path)) return std::optional<std::string>{};
  auto text = read_file(path);
  if (!text) return std::move(text).error();
  return std::optional<std::string>(std::move(*text));
}

// A manifest that fails to load gives false, just like a missing one.
bool is_workbook_session_dir(WorkbookDocuments& workbooks, const fs::path& folder) {
  auto manifest = workbooks.read_manifest(folder);
  return manifest.ok() && manifest->has_value();
}

// Keeps three failures apart: the manifest's own read error, no manifest, and no entry with this
// id. If ids repeat, the first entry wins.
Result<DocumentEntry> read_session_manifest(WorkbookDocuments& workbooks, const fs::path& session,
                                            std::string_view id) {
  auto manifest = workbooks.read_manifest(session);
  if (!manifest) return std::move(manifest).error();
  if (!manifest->has_value()) return make_error("Workbook manifest not found");
  for (const DocumentEntry& entry : (*manifest)->documents) {
    if (entry.id == id) return entry;
  }
  return make_error("Document not found: " + std::string(id));
}

}  // namespace vorn::review
