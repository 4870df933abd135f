// Remote workbooks: new workbook files in a remote folder, the remote open into a local working
// copy that remembers its origin and version, and the save back with an ETag check that files
// remote changes for review instead of overwriting them.
#include <set>

#include "app/remote/internal.h"

namespace vorn::remote {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnreviewableChange =
    "This workbook was changed on SharePoint in ways that cannot be offered for review here "
    "(forms, documents added or removed, or other parts of a document). Nothing was uploaded: "
    "close the workbook without saving and open it again to get that version.";

// The note text and list rows of a document: what the conflict staging compares and files for
// review. Answers the document's folder name, or none for any other file.
std::optional<std::string> reviewed_document(const std::string& relative) {
  const std::size_t slash = relative.find('/');
  if (slash == std::string::npos || relative.find('/', slash + 1) != std::string::npos) {
    return std::nullopt;
  }
  const std::string_view file = std::string_view(relative).substr(slash + 1);
  if (relative.compare(0, slash, ".vorn") == 0) return std::nullopt;
  if (file != "content.md" && file != "content.json") return std::nullopt;
  return relative.substr(0, slash);
}

std::string digest_in(const Digests& digests, const std::string& name) {
  auto it = digests.find(name);
  return it == digests.end() ? std::string() : it->second;
}

// How the remote copy moved on from the version the session is based on.
struct RemoteChanges {
  bool any = false;
  // A change the session does not hold that the conflict staging cannot file: uploading over it
  // would drop it unseen.
  bool unreviewable = false;
  // The documents whose note text or list rows changed remotely.
  std::set<std::string> documents;
};

RemoteChanges remote_changes(const Digests& base, const Digests& remote, const Digests& session) {
  std::set<std::string> names;
  for (const auto& [k, v] : base) names.insert(k);
  for (const auto& [k, v] : remote) names.insert(k);
  RemoteChanges out;
  for (const std::string& name : names) {
    const std::string theirs = digest_in(remote, name);
    if (theirs == digest_in(base, name)) continue;
    out.any = true;
    if (auto doc = reviewed_document(name)) {
      out.documents.insert(*doc);
    } else if (theirs != digest_in(session, name)) {
      out.unreviewable = true;
    }
  }
  return out;
}

// A container's digests from its directory, else from the folder it was unpacked into (or packed
// from).
Result<Digests> digests_of(std::string_view container, const std::string& folder) {
  if (auto read = container_digests(container)) return std::move(*read);
  return folder_digests(folder);
}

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
  const std::string_view bytes_view = downloaded;
  auto key = workbook::validate_and_register_session(downloaded, password);
  if (!key) return std::move(key).error();
  auto base = digests_of(bytes_view, *key);
  if (!base) {
    workbook::vorn_close_workbook(workbook::WorkbookEnv{}, *key);
    return std::move(base).error();
  }
  workbook::set_remote_workbook_session(
      *key,
      std::make_shared<const RemoteWorkbookSession>(
          app_dir, remote, path, RemoteWorkbookSession::Version{*meta->etag, std::move(*base)}));
  return *key;
}

Result<workbook::RemoteWorkbookSaveResult> vorn_remote_save_workbook(
    RemoteContext& ctx, const workbook::WorkbookEnv& env, const std::string& temp_path) {
  const auto record = workbook::remote_workbook_session(temp_path);
  if (!record) return make_error("Remote workbook session not found");
  const RemoteWorkbookSession::Version based_on = record->version();
  auto op = open_remote_operator(ctx, record->app_dir, record->remote);
  if (!op) return std::move(op).error();
  auto meta = or_text(op->stat(record->path));
  if (!meta) return std::move(meta).error();
  if (!meta->etag) return make_error("The remote storage service did not return an etag");
  const std::string current = *meta->etag;
  const std::optional<std::string> password = workbook::session_password(temp_path);

  if (current != based_on.etag) {
    auto again = open_remote_operator(ctx, record->app_dir, record->remote);
    if (!again) return std::move(again).error();
    auto theirs = or_text(again->read(record->path));
    if (!theirs) return std::move(theirs).error();
    const std::string their_bytes = theirs->to_string();
    auto their_digests = container_digests(their_bytes);
    if (!their_digests) {
      auto unpacked = workbook::extract_to_temp_dir(their_bytes, password);
      if (!unpacked) return std::move(unpacked).error();
      auto read = folder_digests(unpacked->path());
      if (!read) return std::move(read).error();
      their_digests = std::move(*read);
    }
    auto our_digests = folder_digests(temp_path);
    if (!our_digests) return std::move(our_digests).error();
    const RemoteChanges changes =
        remote_changes(based_on.base_digests, *their_digests, *our_digests);
    if (changes.unreviewable) return make_error(std::string(kUnreviewableChange));
    if (changes.any) {
      // Only documents the other copy changed are compared: the session's own edits of the
      // others are not offered back as incoming changes.
      auto filed = workbook::stage_workbook_conflicts(
          env, temp_path, their_bytes,
          [&](const std::string& doc_id) { return changes.documents.contains(doc_id); });
      if (!filed) return std::move(filed).error();
      if (!filed->empty()) {
        record->set_version({current, std::move(*their_digests)});
        return workbook::RemoteWorkbookSaveResult{true, std::move(*filed)};
      }
    }
  }

  auto packed = workbook::pack_session_folder(temp_path, password);
  if (!packed) return std::move(packed).error();
  auto ours = digests_of(*packed, temp_path);
  if (!ours) return std::move(ours).error();
  auto written = or_text(op->write(record->path, storage::Buffer(std::move(*packed))));
  if (!written) return std::move(written).error();
  record->set_version({written->etag.value_or(std::string()), std::move(*ours)});
  return workbook::RemoteWorkbookSaveResult{false, {}};
}

}  // namespace vorn::remote
