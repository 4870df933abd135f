// Remote notes read and saved with the version they were read at: a save names that version
// (If-Match), and when a colleague changed the note on SharePoint meanwhile (412), their version
// is filed for review beside the user's text instead of being overwritten.
#include <mutex>

#include "app/remote/internal.h"
#include "app/review/review.h"

namespace vorn::remote {

namespace {

// The version of each remote note last read or written here: its ETag and text.
struct NoteVersion {
  std::string etag;
  std::string text;
};

class NoteVersions {
 public:
  std::optional<NoteVersion> get(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }
  void put(const std::string& key, NoteVersion version) {
    std::lock_guard lock(mutex_);
    map_.insert_or_assign(key, std::move(version));
  }
  std::optional<NoteVersion> take(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto node = map_.extract(key);
    if (!node) return std::nullopt;
    return std::move(node.mapped());
  }

 private:
  std::mutex mutex_;
  std::map<std::string, NoteVersion> map_;
};

NoteVersions& note_versions() {  // REMOTE_NOTE_VERSIONS
  static NoteVersions versions;
  return versions;
}

std::string note_key(const RemoteLibraryInfo& remote, const std::string& path) {
  return operator_cache_key(remote) + "\n" + path;
}

}  // namespace

void remember_note_version(const RemoteLibraryInfo& remote, const std::string& path,
                           const std::optional<std::string>& etag, const std::string& text) {
  if (etag) note_versions().put(note_key(remote, path), {*etag, text});
}

void forget_note_version(const RemoteLibraryInfo& remote, const std::string& path) {
  note_versions().take(note_key(remote, path));
}

void move_note_version(const RemoteLibraryInfo& remote, const std::string& from,
                       const std::string& to, const std::optional<std::string>& etag) {
  auto read = note_versions().take(note_key(remote, from));
  if (read && etag) note_versions().put(note_key(remote, to), {*etag, std::move(read->text)});
}

std::filesystem::path remote_note_review_folder(const std::string& app_dir,
                                                const RemoteLibraryInfo& remote) {
  const std::string key = operator_cache_key(remote);
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return std::filesystem::path(app_dir) / "remote-review" / fmt::format("{:016x}", h);
}

Result<std::string> vorn_remote_read_note(RemoteContext& ctx, const std::string& app_dir,
                                          const RemoteLibraryInfo& remote,
                                          const std::string& path) {
  auto op = open_remote_operator(ctx, app_dir, remote);
  if (!op) return std::move(op).error();
  // The version before the content: a change in between shows at the save, never lost.
  auto meta = op->stat(path);
  auto bytes = or_text(download_content(*op, path));
  if (!bytes) return std::move(bytes).error();
  std::string text = utf8_lossy(*bytes);
  if (meta && meta->etag) note_versions().put(note_key(remote, path), {*meta->etag, text});
  return text;
}

Status vorn_remote_save_note(RemoteContext& ctx, const std::string& app_dir,
                             const RemoteLibraryInfo& remote, const std::string& path,
                             const std::string& markdown) {
  auto op = open_remote_operator(ctx, app_dir, remote);
  if (!op) return std::move(op).error();
  const std::string key = note_key(remote, path);
  const auto read = note_versions().get(key);
  // A colleague's version still waiting for review: a save now would drop it unseen.
  const std::filesystem::path folder = remote_note_review_folder(app_dir, remote);
  auto waiting = review::read_pending_update(folder, path);
  if (!waiting) return std::move(waiting).error();
  if (*waiting) return make_error(std::string(kRemoteNoteWaiting));
  storage::WriteOptions options;
  if (read) options.if_match = read->etag;
  auto written = op->write(path, storage::Buffer(markdown), options);
  if (written) {
    if (written->etag) note_versions().put(key, {*written->etag, markdown});
    return {};
  }
  if (written.error().kind() != storage::ErrorKind::kConditionNotMatch) {
    return storage_failure(written.error());
  }
  // A colleague's version: filed for review against the user's text, which waits beside it.
  auto meta = op->stat(path);
  auto theirs = or_text(download_content(*op, path));
  if (!theirs) return std::move(theirs).error();
  const std::string their_text = utf8_lossy(*theirs);
  const std::filesystem::path mine = folder / path;
  std::error_code ec;
  std::filesystem::create_directories(mine.parent_path(), ec);
  VORN_TRY(write_file_atomic(mine, markdown));
  DocumentPayload proposal;
  proposal.markdown = review::merge_text_three_way(read->text, markdown, their_text);
  VORN_TRY(review::write_pending_update(
      folder, path, review::PendingUpdate{"remote", unix_time_secs_string(), proposal}));
  // The next save is made against the colleague's version.
  if (meta && meta->etag) note_versions().put(key, {*meta->etag, their_text});
  return make_error(std::string(kRemoteNoteChanged));
}

}  // namespace vorn::remote
