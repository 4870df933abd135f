// Review queue: pending note updates and staged list row operations filed by outside sources,
// their files under a base folder's hidden .vorn folder, line-diff hunks, and the submit, get,
// accept, reject and adopt operations that apply or drop them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/review/line_diff.h"
#include "core/core.h"
#include "core/json.h"
#include "core/result.h"

namespace vorn::review {

// ---- Records --------------------------------------------------------------------------------

// A new row. Without `row_id` the row gets a fresh identifier when it is applied.
struct RowOpAdd {
  std::optional<std::string> row_id;
  Json fields = Json::object();  // the row without its "id"
  std::string source;
  std::optional<std::string> source_id;
  std::string submitted_at;

  bool operator==(const RowOpAdd&) const = default;
};

// Values merged into the row whose "id" is `row_id`; keys not named stay as they are.
struct RowOpUpdate {
  std::string row_id;
  Json fields = Json::object();
  std::string source;
  std::optional<std::string> source_id;
  std::string submitted_at;

  bool operator==(const RowOpUpdate&) const = default;
};

// Removes every row whose "id" is `row_id`.
struct RowOpDelete {
  std::string row_id;
  std::string source;
  std::string submitted_at;

  bool operator==(const RowOpDelete&) const = default;
};

// One proposed change of one list row; written as JSON tagged by "op" ("add", "update",
// "delete"), the tag first.
using RowOp = std::variant<RowOpAdd, RowOpUpdate, RowOpDelete>;

// The proposed new state of a note.
struct PendingUpdate {
  std::string source;
  std::string submitted_at;
  DocumentPayload content;
};

// What vorn_get_pending_review answers: a note's hunks or a list's staged operations.
struct PendingReview {
  std::vector<ReviewHunk> hunks;
  std::vector<RowOp> row_ops;
};

// One line of compact JSON, no line feed.
std::string write_row_op(const RowOp& op);
OrderedJson row_op_json(const RowOp& op);
// The reader's message on failure.
Result<RowOp> read_row_op(std::string_view text);
// Pretty, two-space indentation, no final line feed.
std::string pending_update_text(const PendingUpdate& update);
Result<PendingUpdate> parse_pending_update(std::string_view text);

// Reply values with their keys in declared order ("op" first in each row operation, "id"
// before "changes", "hunks" before "rowOps").
OrderedJson review_change_json(const ReviewChange& change);
OrderedJson review_hunk_json(const ReviewHunk& hunk);
OrderedJson pending_review_json(const PendingReview& review);
// The reply of vorn_get_pending_review: null when nothing is pending.
OrderedJson pending_review_reply(const std::optional<PendingReview>& review);
std::string pending_review_reply_text(const std::optional<PendingReview>& review);

// The operations of a staging log in line order; blank lines skipped; the first bad line fails
// the whole text with its reader message.
Result<std::vector<RowOp>> parse_row_op_lines(std::string_view text);

// ---- What the queue needs of its neighbours -------------------------------------------------

// Kind of a library file by its name.
enum class LibraryFileKind { kNote, kList, kWorkbook, kNotAnItem };

// A library document as the queue reads it.
struct LibraryDocument {
  std::string name;  // the item's name (the list's sidecars are named after it)
  DocumentPayload document;
};

// The library documents layer (notes, lists and sidecars of a library folder).
class LibraryDocuments {
 public:
  virtual ~LibraryDocuments() = default;
  // The library folder; the empty text fails with "Library path is required".
  virtual Result<std::filesystem::path> require_library_path(
      const std::string& library_path) const = 0;
  // The folder joined with the id; absolute or rooted ids and ".." parts fail with
  // "Invalid file path". Whether the file exists is not checked.
  virtual Result<std::filesystem::path> resolve_item_path(const std::filesystem::path& library,
                                                          const std::string& id) const = 0;
  virtual LibraryFileKind item_kind_from_file_name(const std::filesystem::path& file) const = 0;
  // The current content of a note or list file. A note that cannot be read has the empty
  // text; a list that exists but cannot be read or parsed fails with the reader's or the
  // system's text (it must never be taken for an empty list).
  virtual Result<LibraryDocument> load_item_record(const std::filesystem::path& library,
                                                   const std::filesystem::path& file) = 0;
  // The list's schema sidecar; none when it is missing.
  virtual Result<std::optional<OrderedJson>> read_schema_sidecar(
      const std::filesystem::path& library, const std::string& list_name) = 0;
  // Writes the document as the page's own save does (vorn_update_document).
  virtual Status update_document(const std::string& library_path, const std::string& id,
                                 const DocumentPayload& document) = 0;
};

// The workbook layer, for documents inside an open workbook's session folder.
class WorkbookDocuments {
 public:
  virtual ~WorkbookDocuments() = default;
  // <folder>/.vorn/manifest.json read as a workbook manifest; none when it is missing
  // (vorn_read_manifest).
  virtual Result<std::optional<WorkbookManifest>> read_manifest(
      const std::filesystem::path& folder) = 0;
  // The current content of a note or list of the session; a list that cannot be read or
  // parsed fails.
  virtual Result<DocumentPayload> load_workbook_document_payload(
      const std::filesystem::path& session, const DocumentEntry& entry) = 0;
  // The document's schema.json; none when it is missing.
  virtual Result<std::optional<OrderedJson>> read_workbook_document_schema(
      const std::filesystem::path& session, const std::string& doc_id) = 0;
  // Writes the document as the page's own save does (vorn_update_workbook_document).
  virtual Status update_workbook_document(const std::string& content_dir, const std::string& doc_id,
                                          const DocumentPayload& document) = 0;
};

// The current user's participant id; none when no user is set.
using CurrentUserFn = std::function<Result<std::optional<std::string>>()>;
// Sends one event to the page; failures are the sink's to swallow.
using EventSink = std::function<void(std::string_view event, const Json& payload)>;

inline constexpr std::string_view kRemoteChangeEvent = "vorn://remote-change";

// Everything the queue's operations call out to.
struct ReviewContext {
  LibraryDocuments& library;
  WorkbookDocuments& workbooks;
  CurrentUserFn current_user;  // used by vorn_accept_pending_review
  EventSink emit;              // used by vorn_submit_document_update
};

// ---- Storage --------------------------------------------------------------------------------

// Each "/", ":" and "\" becomes "__".
std::string flatten_document_id(std::string_view id);
// <base>/.vorn/Pending/<flat>.json
std::filesystem::path pending_update_path(const std::filesystem::path& base, std::string_view id);
// <base>/.vorn/Staging/<flat>.jsonl
std::filesystem::path staging_file_path(const std::filesystem::path& base, std::string_view id);

// Serialises every change to one document's review files across the process (the external
// HTTP interface and the commands share it). Re-entrant on one thread.
class DocumentLock {
 public:
  DocumentLock(const std::filesystem::path& base, std::string_view id);
  DocumentLock(const DocumentLock&) = delete;
  DocumentLock& operator=(const DocumentLock&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

// None when the document has no pending update.
Result<std::optional<PendingUpdate>> read_pending_update(const std::filesystem::path& base,
                                                         std::string_view id);
// Replaces the document's pending update (atomic rewrite).
Status write_pending_update(const std::filesystem::path& base, std::string_view id,
                            const PendingUpdate& update);
Status remove_pending_update(const std::filesystem::path& base, std::string_view id);
// Empty when the document has no staging log.
Result<std::vector<RowOp>> read_staged_row_ops(const std::filesystem::path& base,
                                               std::string_view id);
// Appends one line to the document's staging log.
Status append_row_op(const std::filesystem::path& base, std::string_view id, const RowOp& op);
Status remove_staged_row_ops(const std::filesystem::path& base, std::string_view id);

// True when <folder>/.vorn/manifest.json reads as a workbook manifest.
bool is_workbook_session_dir(WorkbookDocuments& workbooks, const std::filesystem::path& folder);
// The document's manifest entry: "Workbook manifest not found", "Document not found: {id}".
Result<DocumentEntry> read_session_manifest(WorkbookDocuments& workbooks,
                                            const std::filesystem::path& session,
                                            std::string_view id);

// ---- Submitting ------------------------------------------------------------------------------

// The row operations that lead from the current rows to the proposed ones: updates and adds
// in proposed order, then deletes in current order; one submittedAt for all.
std::vector<RowOp> diff_rows_to_row_ops(const std::vector<Json>& current,
                                        const std::vector<Json>& proposed,
                                        const std::string& source,
                                        const std::optional<std::string>& source_id);

// Three-way merges of another writer's changes (base to theirs) onto the user's version (ours):
// the result differs from `ours` exactly by the other writer's changes. Where both changed the
// same lines, the user's lines stay and the other writer's follow them; a row both changed takes
// the other writer's values only in the fields it changed; a row the other writer removed is
// removed only when the user left it as it was.
std::string merge_text_three_way(std::string_view base, std::string_view ours,
                                 std::string_view theirs);
std::vector<Json> merge_rows_three_way(const std::vector<Json>& base, const std::vector<Json>& ours,
                                       const std::vector<Json>& theirs);

// Files a proposal for a library document (the external HTTP interface calls this).
Status submit_library_document_update(const ReviewContext& ctx,
                                      const std::filesystem::path& library, const std::string& id,
                                      const DocumentPayload& document, const std::string& source,
                                      const std::optional<std::string>& source_id);
// Files a proposal for a document of an open workbook session (the save's conflict staging).
Status submit_workbook_document_update(const ReviewContext& ctx,
                                       const std::filesystem::path& session, const std::string& id,
                                       const DocumentPayload& document, const std::string& source);

// ---- Applying row operations ------------------------------------------------------------------

// Columns that an acceptance fills itself, and with what.
struct ComputedStampFields {
  std::string stamped_at;
  std::string user_id;
  std::optional<std::string> created_time_field;
  std::optional<std::string> created_by_field;
  std::optional<std::string> modified_time_field;
  std::optional<std::string> modified_by_field;

  bool operator==(const ComputedStampFields&) const = default;
};

std::optional<ComputedStampFields> computed_stamp_fields(const std::optional<OrderedJson>& schema,
                                                         const std::string& stamped_at,
                                                         const std::string& user_id);
void stamp_modified_fields(const ComputedStampFields& stamps, Json& row, const std::string& id);
void apply_row_ops(DocumentPayload& document, const std::vector<RowOp>& ops,
                   const std::optional<ComputedStampFields>& stamps);

// ---- Commands ---------------------------------------------------------------------------------

Status vorn_submit_document_update(const ReviewContext& ctx, const std::string& library_path,
                                   const std::string& library_id, const std::string& id,
                                   const DocumentPayload& document, const std::string& source);
// None when nothing is pending.
Result<std::optional<PendingReview>> vorn_get_pending_review(const ReviewContext& ctx,
                                                             const std::string& library_path,
                                                             const std::string& id);
Status vorn_accept_pending_review(const ReviewContext& ctx, const std::string& library_path,
                                  const std::string& id,
                                  const std::vector<std::uint64_t>& accepted_hunk_ids,
                                  const std::vector<std::uint64_t>& accepted_row_indices,
                                  std::uint64_t row_ops_snapshot_len,
                                  const std::string& stamped_at);
Status vorn_reject_pending_review(const ReviewContext& ctx, const std::string& library_path,
                                  const std::string& id);
Status vorn_adopt_workbook_pending(const ReviewContext& ctx, const std::string& library_path,
                                   const std::string& workbook_relative_path,
                                   const std::string& doc_id, const std::string& content_dir);

}  // namespace vorn::review
