// Remote workbooks: new workbook files in a remote folder, the remote open into a local working
// copy that remembers its origin and version, and the save back with an ETag check that files
// remote changes for review instead of overwriting them.

#include "app/remote/internal.h"

namespace vorn::remote {

namespace fs = std::filesystem;

namespace {

// One upload, then up to three more from the version a colleague uploaded meanwhile.
constexpr int kUploadAttempts = 4;

Result<LibraryItem> put_new_workbook(RemoteContext& ctx, const std::string& app_dir,
                                     const RemoteLibraryInfo& remote,
                                     const std::string& folder_path, const std::string& name,
                                     const std::function<Result<std::string>()>& bytes) {
  auto op = open_remote_operator(ctx, app_dir, remote);
  if (!op) return std::move(op).error();
  const std::string title = safe_file_name(name);
  const std::string path = join_remote_path(folder_path, title + ".vorn");
  auto found = op->stat(path);
  if (found) return make_error("Workbook already exists");
  if (found.error().kind() != storage::ErrorKind::kNotFound) return storage_failure(found.error());
  auto content = bytes();
  if (!content) return std::move(content).error();
  VORN_TRY(succeeded(op->write(path, storage::Buffer(std::move(*content)))));
  return new_remote_item(path, title, ItemKind::kWorkbook);
}

}  // namespace

Result<LibraryItem> vorn_remote_create_workbook(RemoteContext& ctx, const std::string& app_dir,
                                                const RemoteLibraryInfo& remote,
                                                const std::string& folder_path,
                                                const std::string& name) {
  return put_new_workbook(ctx, app_dir, remote, folder_path, name,
                          [] { return workbook::new_workbook_bytes(); });
}

Result<LibraryItem> vorn_remote_write_workbook_bytes(RemoteContext& ctx, const std::string& app_dir,
                                                     const RemoteLibraryInfo& remote,
                                                     const std::string& folder_path,
                                                     const std::string& name,
                                                     const std::vector<std::uint8_t>& bytes) {
  return put_new_workbook(ctx, app_dir, remote, folder_path, name, [&]() -> Result<std::string> {
    return std::string(bytes.begin(), bytes.end());
  });
}

Result<std::string> vorn_remote_open_workbook(RemoteContext& ctx, const std::string& app_dir,
                                              const RemoteLibraryInfo& remote,
                                              const std::string& path,
                                              const std::optional<std::string>& password) {
  auto op = open_remote_operator(ctx, app_dir, remote);
  if (!op) return std::move(op).error();
  // The version is taken before the content: the recorded ETag is never newer than what was
  // downloaded, so a change in between shows up at the save instead of being overwritten.
  auto meta = or_text(op->stat(path));
  if (!meta) return std::move(meta).error();
  if (!meta->etag)
    return make_error("The remote storage service did not return an etag for this item");
  auto bytes = or_text(op->read(path));
  if (!bytes) return std::move(bytes).error();
  // The container is outside input: the session opening skips entries that would leave the
  // session folder and checks the manifest.
  const std::string downloaded = bytes->to_string();
  auto key = workbook::validate_and_register_session(downloaded, password);
  if (!key) return std::move(key).error();
  workbook::set_remote_workbook_session(
      *key, std::make_shared<const RemoteWorkbookSession>(
                app_dir, remote, path, RemoteWorkbookSession::Version{*meta->etag}));
  return *key;
}

Result<workbook::RemoteWorkbookSaveResult> vorn_remote_save_workbook(
    RemoteContext& ctx, const workbook::WorkbookEnv& env, const std::string& temp_path) {
  const auto record = workbook::remote_workbook_session(temp_path);
  if (!record) return make_error("Remote workbook session not found");
  auto op = open_remote_operator(ctx, record->app_dir, record->remote);
  if (!op) return std::move(op).error();
  std::string message;
  for (int attempt = 0; attempt < kUploadAttempts; ++attempt) {
    const RemoteWorkbookSession::Version based_on = record->version();
    auto meta = or_text(op->stat(record->path));
    if (!meta) return std::move(meta).error();
    if (!meta->etag) return make_error("The remote storage service did not return an etag");
    std::string current = *meta->etag;
    if (current != based_on.etag) {
      // The server's version is the other writer's: merged into the session as a file changed on
      // disk is, with the session's base telling its changes from the user's.
      storage::ReadOptions read_options;
      auto theirs = or_text(op->read(record->path, read_options));
      if (!theirs) return std::move(theirs).error();
      const std::string their_bytes = theirs->to_string();
      auto merged = workbook::merge_into_session(env, temp_path, their_bytes);
      if (!merged) return std::move(merged).error();
      std::optional<std::string> copy;
      if (!merged->conflicts.empty()) {
        const std::string name = workbook::conflicted_copy_name(storage::base_name(record->path));
        const std::string parent = storage::parent_path(record->path);
        VORN_TRY(succeeded(op->write(parent == "/" ? name : parent + name,
                                     storage::Buffer(std::string(their_bytes)))));
        copy = name;
      }
      message = workbook::merge_message(*merged, copy);
      record->set_version({current});
      if (!merged->filed.empty()) {
        workbook::RemoteWorkbookSaveResult result{true, std::move(merged->filed)};
        result.message = message;
        return result;
      }
    }
    auto packed = workbook::pack_session_for_upload(temp_path);
    if (!packed) return std::move(packed).error();
    // Written only over the version just compared with: a colleague's upload in between answers
    // 412, and that version is taken in on the next round.
    storage::WriteOptions options;
    options.if_match = current;
    auto written = op->write(record->path, storage::Buffer(std::string(packed->bytes)), options);
    if (!written && written.error().kind() == storage::ErrorKind::kConditionNotMatch) continue;
    if (!written) return storage_failure(written.error());
    workbook::record_session_uploaded(temp_path, *packed);
    record->set_version({written->etag.value_or(std::string())});
    workbook::RemoteWorkbookSaveResult result{false, {}};
    result.message = message;
    return result;
  }
  return make_error(
      "The workbook kept changing on SharePoint while it was being saved; nothing was "
      "overwritten. Try again in a moment.");
}

}  // namespace vorn::remote
