// Workbooks: the .vorn container (ZIP, optional WinZip AES-256), open sessions unpacked into
// per-user temporary folders with their process-wide registries, save and poll with conflict
// detection, encryption, import and export, the documents inside a workbook, and the reads and
// row comments made on closed workbook files.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/temp_root.h"
#include "app/workbook/zip_container.h"
#include "core/core.h"
#include "core/files.h"

namespace vorn {
// Where a remotely opened workbook came from; defined by the remote libraries, only stored here.
struct RemoteWorkbookSession;
}  // namespace vorn

namespace vorn::workbook {

namespace fs = std::filesystem;

// ---- What the workbook layer needs of its neighbours ----------------------------------------

// append_diag_line of the diagnostics log.
using DiagFn = std::function<void(std::string_view event, std::string_view detail)>;
// Sends an event to the page through the application handle.
using EmitFn = std::function<void(std::string_view event, const OrderedJson& payload)>;
// The review queue's submit_workbook_document_update(session folder, doc id, payload, source).
using SubmitUpdateFn =
    std::function<Status(const fs::path& session, const std::string& doc_id,
                         const DocumentPayload& document, const std::string& source)>;
// The library layer's default_item_payload(kind, title).
using DefaultPayloadFn = std::function<DocumentPayload(ItemKind kind, const std::string& title)>;
// The library layer's sweep_note_assets(attachment folder, markdown).
using SweepAssetsFn = std::function<void(const fs::path& folder, std::string_view markdown)>;

// Passed to every operation that logs, loads default content, sweeps or files for review. An
// empty function is skipped (default content then falls back to the empty payload).
struct WorkbookEnv {
  DiagFn diag;
  DefaultPayloadFn default_payload;
  SweepAssetsFn sweep_note_assets;
  SubmitUpdateFn submit_update;
  EmitFn emit;

  void log(std::string_view event, std::string_view detail) const;
  DocumentPayload default_content(ItemKind kind, const std::string& title) const;
};

inline constexpr std::string_view kRemoteChangeEvent = "vorn://remote-change";

// ---- Container ------------------------------------------------------------------------------

// The whole archive of a session folder; every file entry encrypted when a password is given.
Result<std::string> pack_session_folder(const fs::path& folder,
                                        const std::optional<std::string>& password);
// The folder packed (never encrypted) and written over `zip_path` by the atomic writer: an old
// file stays whole until the new archive is complete. Used by the import.
Status pack_folder_into_zip_file(const fs::path& zip_path, const fs::path& folder);
// The two entries of an empty workbook: ".vorn/" and ".vorn/manifest.json".
Result<std::string> new_workbook_bytes();
// The manifest entry of a workbook file; none when it is missing, encrypted or unreadable.
Result<std::optional<WorkbookManifest>> read_manifest_from_container(const fs::path& path);
Result<bool> vorn_is_workbook_encrypted(const std::string& path);

// The manifest file's text: pretty, two-space indentation, keys in declared order.
std::string manifest_to_pretty(const WorkbookManifest& manifest);

inline constexpr const char* kManifestNotFound = "Workbook manifest not found";
inline constexpr const char* kSessionNotOpen = "This workbook session is not open";

// Refuses archive bytes without a ".vorn/manifest.json" entry ("Workbook manifest not found"):
// such bytes never replace a workbook file.
Status check_archive_has_manifest(std::string_view bytes);
// Replaces a workbook file through the atomic writer (a temporary file with a unique name beside
// it, renamed over it). On failure the workbook keeps its old content and no temporary file
// stays. Bytes without a manifest are refused.
Status replace_workbook_file(const fs::path& workbook, std::string_view bytes);

// ---- File operations ------------------------------------------------------------------------

Result<std::string> vorn_create_workbook(const std::string& path, const std::string& name);
Status vorn_import_folder(const std::string& folder_path, const std::string& workbook_path);
Status vorn_export_workbook(const std::string& workbook_path, const std::string& dest_folder,
                            const std::optional<std::string>& password);
Status vorn_encrypt_workbook(const std::string& path, const std::string& password);
Status vorn_decrypt_workbook(const std::string& path, const std::string& password);
Status vorn_delete_failed_workbook(const std::string& path);

Status rewrite_workbook_encryption(const fs::path& path,
                                   const std::optional<std::string>& old_password,
                                   const std::optional<std::string>& new_password);
Result<WorkbookManifest> import_folder_documents(const fs::path& source, const fs::path& work,
                                                 const std::vector<std::string>& files);
Result<bool> copy_list_sidecar_into_workbook(const fs::path& source, const fs::path& target);

// ---- Sessions -------------------------------------------------------------------------------

inline constexpr std::int64_t kStaleSessionAgeSecs = 300;

// 64-bit FNV-1a over the container bytes.
std::uint64_t workbook_content_hash(std::string_view bytes);
// 16 lower-case hexadecimal digits.
std::string hash_hex(std::uint64_t hash);

Result<std::string> vorn_open_workbook(const WorkbookEnv& env, const std::string& path,
                                       const std::optional<std::string>& password);
// None when the folder holds no .vorn/manifest.json.
Result<std::optional<WorkbookManifest>> vorn_read_manifest(const std::string& temp_path);
Status vorn_write_manifest(const std::string& temp_path, const WorkbookManifest& manifest);
Result<std::vector<std::string>> vorn_scan_workbook_documents(const std::string& temp_path);
void vorn_close_workbook(const WorkbookEnv& env, const std::string& temp_path);
void vorn_close_all_workbooks(const WorkbookEnv& env);

// Unpacks into a new session folder, checks the manifest and registers the folder (and the
// password, when given). Also used by the remote open.
Result<std::string> validate_and_register_session(std::string_view bytes,
                                                  const std::optional<std::string>& password);
// A new temporary folder holding the unpacked container; removed when the holder goes.
Result<platform::TempDir> extract_to_temp_dir(std::string_view bytes,
                                              const std::optional<std::string>& password);
std::optional<std::string> session_password(const std::string& key);
std::optional<std::uint64_t> session_content_hash(const std::string& key);
std::optional<std::string> session_workbook_path(const std::string& key);
bool session_folder_registered(const std::string& key);
// Whether the commands may write into `content_dir`: it must exist (a closed session's folder is
// never made again), and a folder in the per-user temp root must be an open session's. Folders
// elsewhere (an unpacked workbook of the user's) are taken as given. Refusal: kSessionNotOpen.
Status check_session_writable(const std::string& content_dir);
// The session whose workbook file is `path`, compared exactly after canonicalisation.
std::optional<std::string> find_session_for_workbook(const std::string& path);

// REMOTE_WORKBOOK_SESSIONS, written and read by the remote libraries.
void set_remote_workbook_session(const std::string& key,
                                 std::shared_ptr<const RemoteWorkbookSession> session);
std::shared_ptr<const RemoteWorkbookSession> remote_workbook_session(const std::string& key);

Status collect_document_files(const fs::path& root, const fs::path& folder,
                              std::vector<std::string>& out);

// Removes unregistered session folders, and the bases of sessions no longer open, at least 300 s
// old from the per-user temp root.
std::size_t sweep_stale_workbook_sessions();
std::size_t sweep_stale_workbook_sessions_in(const fs::path& root,
                                             std::chrono::system_clock::time_point now);

// ---- Save and poll --------------------------------------------------------------------------

struct WorkbookSaveResult {
  enum class Status { kSaved, kConflictStaged };
  Status status = Status::kSaved;
  std::vector<std::string> conflicted_doc_ids;  // conflictStaged only
  std::string new_mtime;
  // What was taken from another writer's version, or kept beside it; empty when nothing.
  std::string message;
  // Documents whose parts were taken from the file into the session: the page reads them again.
  std::vector<std::string> taken_doc_ids;
};

struct WorkbookPollResult {
  bool changed = false;
  std::optional<std::string> new_mtime;
  std::vector<std::string> conflicted_doc_ids;
  std::string message;
  // Documents whose parts were taken from the file into the session: the page reads them again.
  std::vector<std::string> taken_doc_ids;
};

struct RemoteWorkbookSaveResult {
  bool conflict_staged = false;
  std::vector<std::string> conflicted_doc_ids;
  std::string message;
};

// Replies with their keys in reply order ("status" first).
OrderedJson workbook_save_result_json(const WorkbookSaveResult& result);
OrderedJson workbook_poll_result_json(const WorkbookPollResult& result);
OrderedJson remote_workbook_save_result_json(const RemoteWorkbookSaveResult& result);

// Modification time as decimal whole seconds since 1970; the current time when unavailable.
std::string file_mtime_text(const fs::path& path);

// `env.emit` receives "vorn://remote-change" per filed document. Only an open session holding a
// manifest is saved. Equal whole-second times are checked further (size, nanosecond time,
// identity, then the content hash), for save and poll alike.
Result<WorkbookSaveResult> vorn_save_workbook(const WorkbookEnv& env, const std::string& temp_path,
                                              const std::string& dest_path,
                                              const std::optional<std::string>& known_mtime);
Result<WorkbookPollResult> vorn_check_workbook_for_external_changes(
    const WorkbookEnv& env, const std::string& workbook_path, const std::string& content_dir,
    const std::string& known_mtime);
// Files the documents whose disk version differs from the session's; answers their ids.
Result<std::vector<std::string>> stage_workbook_conflicts(const WorkbookEnv& env,
                                                          const std::string& session_key,
                                                          std::string_view disk_bytes);
// The same for the documents `consider` accepts (all when it is empty); the others are not
// compared. The remote save passes the documents the other copy actually changed.
using DocFilterFn = std::function<bool(const std::string& doc_id)>;
Result<std::vector<std::string>> stage_workbook_conflicts(const WorkbookEnv& env,
                                                          const std::string& session_key,
                                                          std::string_view disk_bytes,
                                                          const DocFilterFn& consider);

// What merging another writer's version into a session did.
struct MergeOutcome {
  std::vector<std::string> filed;      // documents filed for review, in filing order
  std::vector<std::string> taken;      // entries taken into the session
  std::set<std::string> taken_docs;    // documents whose entries were taken (or removed)
  std::vector<std::string> conflicts;  // entries both changed: the session's kept
};
// Merges the other writer's archive into the session (see merge.cc); the session's base then
// stands for that archive (the file with stamp `other_file`, when it is a local file). The caller
// keeps the other version beside the workbook when `conflicts` is not empty.
Result<MergeOutcome> merge_into_session(const WorkbookEnv& env, const std::string& session_key,
                                        std::string_view other_bytes,
                                        const std::optional<FileStamp>& other_file = std::nullopt);
// "<stem> (conflicted copy YYYY-MM-DD HHMMSS).vorn" for a workbook's file name.
std::string conflicted_copy_name(const std::string& workbook_file_name);
// What the page tells the user of a merge; empty when there is nothing to say.
std::string merge_message(const MergeOutcome& outcome,
                          const std::optional<std::string>& conflicted_copy);

// The session as packed for an upload, with the stamps its files had before packing.
struct PackedSession {
  std::string bytes;
  std::map<std::string, std::optional<FileStamp>> stamps;
};
Result<PackedSession> pack_session_for_upload(const std::string& session_key);
// The packed session is now the other side's version: it becomes the session's base.
void record_session_uploaded(const std::string& session_key, const PackedSession& packed);

// ---- Documents inside a workbook ------------------------------------------------------------

// note, list, form or folder; "workbook" and unknown texts are refused.
Result<ItemKind> parse_workbook_document_kind(std::string_view text);
Result<std::string> workbook_document_kind_name(ItemKind kind);

// The folder of a document; refuses ids that are not one plain name.
Result<fs::path> workbook_document_dir(const fs::path& content_dir, const std::string& doc_id);
Result<fs::path> workbook_content_path(const fs::path& content_dir, const std::string& doc_id,
                                       ItemKind kind);

Result<WorkbookManifest> read_workbook_manifest_required(const fs::path& content_dir);
// None when the file is missing.
Result<std::optional<Json>> read_workbook_json_part(const fs::path& path);
Status write_workbook_json_part(const fs::path& path, const Json& value);
// Schemas keep the member order of their columns ("properties"); every other object is sorted.
Result<std::optional<OrderedJson>> read_workbook_ordered_json_part(const fs::path& path);
Status write_workbook_ordered_json_part(const fs::path& path, const OrderedJson& value);

Result<DocumentPayload> load_workbook_document_payload(const WorkbookEnv& env,
                                                       const fs::path& content_dir,
                                                       const DocumentEntry& entry);
Status write_workbook_document_payload(const fs::path& content_dir, const std::string& doc_id,
                                       ItemKind kind, const DocumentPayload& payload);
Result<LibraryItem> load_workbook_document_item(const WorkbookEnv& env, const fs::path& content_dir,
                                                const DocumentEntry& entry);
Result<std::optional<OrderedJson>> read_workbook_document_schema(const fs::path& content_dir,
                                                                 const std::string& doc_id);

Result<std::vector<LibraryItem>> vorn_list_workbook_documents(const WorkbookEnv& env,
                                                              const std::string& content_dir);
Status vorn_update_workbook_document(const WorkbookEnv& env, const std::string& content_dir,
                                     const std::string& doc_id, const DocumentPayload& document);

// The JSON parts of a document; a read answers null when the file is missing.
Result<OrderedJson> vorn_read_workbook_schema(const std::string& content_dir,
                                              const std::string& doc_id);
Status vorn_write_workbook_schema(const std::string& content_dir, const std::string& doc_id,
                                  const OrderedJson& schema);
Result<Json> vorn_read_workbook_views(const std::string& content_dir, const std::string& doc_id);
Status vorn_write_workbook_views(const std::string& content_dir, const std::string& doc_id,
                                 const Json& views);
Result<Json> vorn_read_workbook_ui_schema(const std::string& content_dir,
                                          const std::string& doc_id);
Status vorn_write_workbook_ui_schema(const std::string& content_dir, const std::string& doc_id,
                                     const Json& ui_schema);
Result<Json> vorn_read_workbook_history(const std::string& content_dir, const std::string& doc_id);
Status vorn_write_workbook_history(const std::string& content_dir, const std::string& doc_id,
                                   const Json& history);
Result<Json> vorn_read_workbook_comments(const std::string& content_dir, const std::string& doc_id);
// Logs "doc.write-comments" first; serialised with the row comments of open sessions. With
// `expected` the file is replaced only while it still holds that value (a missing file holds the
// document's empty comments), else kCommentsChangedText: a row comment added meanwhile survives.
inline constexpr std::string_view kCommentsChangedText =
    "The comments changed since they were read";
Status vorn_write_workbook_comments(const WorkbookEnv& env, const std::string& content_dir,
                                    const std::string& doc_id, const Json& comments,
                                    const std::optional<Json>& expected = std::nullopt);
Result<Json> vorn_read_workbook_sync_config(const std::string& content_dir,
                                            const std::string& doc_id);
Status vorn_write_workbook_sync_config(const std::string& content_dir, const std::string& doc_id,
                                       const Json& config);
Result<Json> vorn_read_workbook_form(const std::string& content_dir, const std::string& doc_id);
Status vorn_write_workbook_form(const std::string& content_dir, const std::string& doc_id,
                                const Json& data);

// ---- Creating, renaming, deleting and copying documents -------------------------------------

Result<LibraryItem> vorn_create_workbook_document(const WorkbookEnv& env,
                                                  const std::string& content_dir,
                                                  const std::string& kind,
                                                  const std::optional<std::string>& name);
Status vorn_rename_workbook_document(const std::string& content_dir, const std::string& doc_id,
                                     const std::string& new_name);
Status vorn_delete_workbook_document(const std::string& content_dir, const std::string& doc_id);
Result<LibraryItem> vorn_copy_document_between_workbooks(
    const WorkbookEnv& env, const std::string& source_content_dir, const std::string& source_doc_id,
    const std::string& dest_content_dir, const std::optional<std::string>& new_name);

// ---- Closed-workbook reads and row comments -------------------------------------------------

// The workbook file unpacked (without a password) into a temporary folder.
Result<platform::TempDir> extract_workbook_file_to_temp(const fs::path& path);
Result<DocumentPayload> read_closed_workbook_document(const WorkbookEnv& env, const fs::path& path,
                                                      const std::string& doc_id);
// Null when the document has no such file (or the id names no document folder).
Result<OrderedJson> read_closed_workbook_schema(const fs::path& path, const std::string& doc_id);
Result<Json> read_closed_workbook_views(const fs::path& path, const std::string& doc_id);

struct RowCommentResult {
  Json comment;                        // the stored Comment
  std::optional<std::string> session;  // the session folder when an open session took it
};

Result<RowCommentResult> add_workbook_row_comment(const WorkbookEnv& env, const fs::path& path,
                                                  const std::string& doc_id,
                                                  const std::string& row_id,
                                                  const std::string& author,
                                                  const std::string& content);
Status append_row_comment_in_folder(const WorkbookEnv& env, const fs::path& folder,
                                    const std::string& doc_id, const std::string& row_id,
                                    const Json& comment);
Json new_comments_document(const std::string& doc_id);
// RFC 3339 in UTC, milliseconds without trailing zeros ("2024-05-01T12:34:56.78Z").
std::string comment_created_at(std::chrono::system_clock::time_point now);

}  // namespace vorn::workbook
