// The queue's operations: filing proposals, building a review, and the user's decisions.
#include <algorithm>
#include <set>
#include <utility>

#include "app/review/review.h"
#include "app/review/storage_internal.h"
#include "core/names.h"

namespace vorn::review {
namespace fs = std::filesystem;

namespace {

// Each operation but adoption turns a path and an id into a Target first, so that library folders
// and workbook sessions share the steps that follow; loading, schema reading and writing pick the
// route again from it. Submitting keeps a note's whole proposed content in one slot, but reduces a
// list's proposed rows to row operations appended to a log. A review reads these files without
// changing them. Accepting works under the document's lock: it merges into the current content,
// takes the proposal off disk, then writes the document, and puts the proposal back if that write
// fails. Adoption moves pending files from a library to a session.
enum class DocKind { kNote, kList, kWorkbookFile, kNotAnItem };

// Where a command's document lives and what it is.
struct Target {
  // Decides which of the fields below is filled: `entry` when true, `file` when false. The other
  // one stays default-constructed and must not be read.
  bool in_session = false;
  fs::path base;        // library folder or session folder
  fs::path file;        // library route: the item's file
  DocumentEntry entry;  // session route: the manifest entry
  DocKind kind = DocKind::kNotAnItem;
};

std::string unsupported_workbook_kind(const std::string& kind) {
  return "Unsupported workbook document kind: " + kind;
}

bool is_session(const ReviewContext& ctx, const std::string& library_path) {
  // An empty path would be read as the working folder; it is refused on the library route.
  return !library_path.empty() && is_workbook_session_dir(ctx.workbooks, library_path);
}

// The manifest is the authority here: the entry gives both the document's name and its kind. A
// target returned from here is a note or a list, which lets callers treat "not a note" as a list.
Result<Target> resolve_session_target(const ReviewContext& ctx, const fs::path& session,
                                      const std::string& id) {
  auto entry = read_session_manifest(ctx.workbooks, session, id);
  if (!entry) return std::move(entry).error();
  Target t;
  t.in_session = true;
  t.base = session;
  t.entry = std::move(*entry);
  if (t.entry.kind == "note") {
    t.kind = DocKind::kNote;
  } else if (t.entry.kind == "list") {
    t.kind = DocKind::kList;
  } else {
    return make_error(unsupported_workbook_kind(t.entry.kind));
  }
  return t;
}

// Does not refuse workbooks or unknown files itself, because the operations answer them
// differently: for a workbook, submitting and accepting fail, a review finds nothing pending and a
// rejection succeeds.
Result<Target> resolve_library_target(const ReviewContext& ctx, const fs::path& library,
                                      const std::string& id) {
  auto file = ctx.library.resolve_item_path(library, id);
  if (!file) return std::move(file).error();
  Target t;
  t.base = library;
  t.file = std::move(*file);
  switch (ctx.library.item_kind_from_file_name(t.file)) {
    case LibraryFileKind::kNote:
      t.kind = DocKind::kNote;
      break;
    case LibraryFileKind::kList:
      t.kind = DocKind::kList;
      break;
    case LibraryFileKind::kWorkbook:
      t.kind = DocKind::kWorkbookFile;
      break;
    case LibraryFileKind::kNotAnItem:
      t.kind = DocKind::kNotAnItem;
      break;
  }
  return t;
}

Result<Target> resolve_target(const ReviewContext& ctx, const std::string& library_path,
                              const std::string& id) {
  // The session test comes first, since a session folder would otherwise be taken for a library. A
  // path that is no session, the empty one included, goes on to the library check, which supplies
  // the error.
  if (is_session(ctx, library_path)) return resolve_session_target(ctx, library_path, id);
  auto library = ctx.library.require_library_path(library_path);
  if (!library) return std::move(library).error();
  return resolve_library_target(ctx, *library, id);
}

// The document as it is now; a list that cannot be read fails rather than counting as empty.
Result<LibraryDocument> load_current(const ReviewContext& ctx, const Target& t) {
  if (!t.in_session) return ctx.library.load_item_record(t.base, t.file);
  auto payload = ctx.workbooks.load_workbook_document_payload(t.base, t.entry);
  if (!payload) return std::move(payload).error();
  return LibraryDocument{t.entry.name, std::move(*payload)};
}

Result<std::optional<OrderedJson>> read_list_schema(const ReviewContext& ctx, const Target& t,
                                                    const std::string& id,
                                                    const std::string& name) {
  // A session finds the schema by document id, a library by item name, because library sidecars
  // are named after the list. Callers therefore pass both, the name coming from the loaded
  // document.
  if (t.in_session) return ctx.workbooks.read_workbook_document_schema(t.base, id);
  return ctx.library.read_schema_sidecar(t.base, name);
}

Status write_document(const ReviewContext& ctx, const Target& t, const std::string& id,
                      const DocumentPayload& document) {
  if (t.in_session) return ctx.workbooks.update_workbook_document(t.base.string(), id, document);
  return ctx.library.update_document(t.base.string(), id, document);
}

// Stores the proposed content itself, not a diff. Hunks are worked out later against the note as
// it then stands, so edits made after filing show up in the review. A second proposal replaces the
// first.
Status file_note(const fs::path& base, const std::string& id, const DocumentPayload& document,
                 const std::string& source) {
  return write_pending_update(base, id, PendingUpdate{source, unix_time_secs_string(), document});
}

Status file_row_ops(const fs::path& base, const std::string& id, const std::vector<RowOp>& ops) {
  // Log order matters: an acceptance picks operations by their position in the log and applies
  // them in that order.
  for (const RowOp& op : ops) VORN_TRY(append_row_op(base, id, op));
  return {};
}

// Only a string "id" of an object row counts. A missing id, a numeric one such as 7, or a row that
// is no object gives none, and such a row can be neither matched nor deleted by id.
std::optional<std::string> text_id(const Json& row) {
  if (!row.is_object()) return std::nullopt;
  auto it = row.find("id");
  if (it == row.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Json without_id(const Json& row) {
  // Works on a copy, so the caller's row keeps its id. A row that is not an object becomes an
  // empty set of fields.
  Json fields = row.is_object() ? row : Json::object();
  fields.erase("id");
  return fields;
}

// Orders two document locks by key so that two holders never wait on each other.
struct TwoDocumentLocks {
  TwoDocumentLocks(const fs::path& a_base, const std::string& a_id, const fs::path& b_base,
                   const std::string& b_id) {
    // With keys "a" and "b", a caller passing (a, b) and one passing (b, a) both lock "a" first.
    // Locking in argument order could leave each holding the lock the other needs.
    if (document_lock_key(a_base, a_id) <= document_lock_key(b_base, b_id)) {
      first.emplace(a_base, a_id);
      second.emplace(b_base, b_id);
    } else {
      first.emplace(b_base, b_id);
      second.emplace(a_base, a_id);
    }
  }
  // Optional because the order is known only inside the constructor body, and a DocumentLock can
  // be neither copied nor assigned, so it has to be built in place.
  std::optional<DocumentLock> first;
  std::optional<DocumentLock> second;
};

}  // namespace

// Matches rows by text id alone; a row's position plays no part, so a mere reordering yields no
// operations. Example: current a{n:1}, b, c and proposed a{n:2}, b, {n:5} give an update of a, an
// add without a row id, and a delete of c.
std::vector<RowOp> diff_rows_to_row_ops(const std::vector<Json>& current,
                                        const std::vector<Json>& proposed,
                                        const std::string& source,
                                        const std::optional<std::string>& source_id) {
  const std::string submitted_at = unix_time_secs_string();
  std::vector<RowOp> ops;
  std::set<std::string> proposed_ids;
  for (const Json& row : proposed) {
    const auto id = text_id(row);
    // Recorded before the comparison below, so that unchanged rows count as present too; otherwise
    // the last loop would delete them.
    if (id) proposed_ids.insert(*id);
    const Json* match = nullptr;
    if (id) {
      auto it = std::find_if(current.begin(), current.end(),
                             [&](const Json& c) { return text_id(c) == id; });
      if (it != current.end()) match = &*it;
    }
    if (match) {
      // Compares the whole row. When anything differs, the update carries every proposed field
      // except the id, not just those that changed.
      if (*match == row) continue;
      ops.push_back(RowOpUpdate{*id, without_id(row), source, source_id, submitted_at});
    } else {
      // Reached with a text id that no current row has, which the add keeps, or with no text id,
      // in which case the row gets its identifier on being applied.
      ops.push_back(RowOpAdd{id, without_id(row), source, source_id, submitted_at});
    }
  }
  for (const Json& row : current) {
    const auto id = text_id(row);
    // Current rows without a text id are left alone, as a delete could not name them. An empty
    // proposal thus deletes every row that has one.
    if (id && proposed_ids.count(*id) == 0) {
      ops.push_back(RowOpDelete{*id, source, submitted_at});
    }
  }
  return ops;
}

Status submit_library_document_update(const ReviewContext& ctx, const fs::path& library,
                                      const std::string& id, const DocumentPayload& document,
                                      const std::string& source,
                                      const std::optional<std::string>& source_id) {
  auto target = resolve_library_target(ctx, library, id);
  if (!target) return std::move(target).error();
  switch (target->kind) {
    case DocKind::kNote:
      return file_note(library, id, document, source);
    case DocKind::kList: {
      // Held from reading the rows to the last append, so that an acceptance cannot change
      // the list in between.
      DocumentLock lock(library, id);
      auto current = load_current(ctx, *target);
      // Stops before anything is filed. If an unreadable list passed for an empty one, every
      // proposed row would be filed as an add.
      if (!current) return std::move(current).error();
      return file_row_ops(
          library, id,
          diff_rows_to_row_ops(current->document.rows, document.rows, source, source_id));
    }
    case DocKind::kWorkbookFile:
      return make_error("Workbooks cannot be updated via the external interface");
    case DocKind::kNotAnItem:
      break;
  }
  return make_error("Unsupported file type");
}

Status submit_workbook_document_update(const ReviewContext& ctx, const fs::path& session,
                                       const std::string& id, const DocumentPayload& document,
                                       const std::string& source) {
  auto target = resolve_session_target(ctx, session, id);
  if (!target) return std::move(target).error();
  // Past this line the document is a list, since resolve_session_target has refused other kinds.
  // The lock then covers reading the rows through the last append, as on the library route.
  if (target->kind == DocKind::kNote) return file_note(session, id, document, source);
  DocumentLock lock(session, id);
  auto current = load_current(ctx, *target);
  if (!current) return std::move(current).error();
  return file_row_ops(
      session, id,
      diff_rows_to_row_ops(current->document.rows, document.rows, source, std::nullopt));
}

Status vorn_submit_document_update(const ReviewContext& ctx, const std::string& library_path,
                                   const std::string& library_id, const std::string& id,
                                   const DocumentPayload& document, const std::string& source) {
  if (is_session(ctx, library_path)) {
    VORN_TRY(submit_workbook_document_update(ctx, library_path, id, document, source));
  } else {
    auto library = ctx.library.require_library_path(library_path);
    if (!library) return std::move(library).error();
    VORN_TRY(submit_library_document_update(ctx, *library, id, document, source, std::nullopt));
  }
  // Sent only after filing succeeded, and also when the proposed rows matched the current ones and
  // nothing was appended. The sink may be unset, and calling an empty std::function would throw.
  if (ctx.emit) ctx.emit(kRemoteChangeEvent, Json{{"libraryId", library_id}, {"docId", id}});
  return {};
}

Result<std::optional<PendingReview>> vorn_get_pending_review(const ReviewContext& ctx,
                                                             const std::string& library_path,
                                                             const std::string& id) {
  using Reply = std::optional<PendingReview>;
  auto target = resolve_target(ctx, library_path, id);
  if (!target) return std::move(target).error();
  switch (target->kind) {
    case DocKind::kNote: {
      auto pending = read_pending_update(target->base, id);
      if (!pending) return std::move(pending).error();
      // The outer Result tells of failure, the inner optional of absence: having nothing pending
      // is a successful reply without a value.
      if (!pending->has_value()) return Reply{};
      auto current = load_current(ctx, *target);
      if (!current) return std::move(current).error();
      // The current text is the old side and the proposal the new one, the same argument order as
      // in the merge on acceptance.
      return Reply(PendingReview{
          build_review_hunks(current->document.markdown, (*pending)->content.markdown), {}});
    }
    case DocKind::kList: {
      auto ops = read_staged_row_ops(target->base, id);
      if (!ops) return std::move(ops).error();
      if (ops->empty()) return Reply{};
      // The whole log in file order. A position in this vector is what vorn_accept_pending_review
      // takes as a row index, and its size is the matching snapshot length.
      return Reply(PendingReview{{}, std::move(*ops)});
    }
    case DocKind::kWorkbookFile:
      return Reply{};
    case DocKind::kNotAnItem:
      break;
  }
  return make_error("Unsupported file type");
}

// Uses up the proposal it decides on: hunks or shown row operations that were not accepted are
// dropped, not kept for later. Every check and read comes before the first change on disk, so an
// early error leaves the document and its pending files as they were.
Status vorn_accept_pending_review(const ReviewContext& ctx, const std::string& library_path,
                                  const std::string& id,
                                  const std::vector<std::uint64_t>& accepted_hunk_ids,
                                  const std::vector<std::uint64_t>& accepted_row_indices,
                                  std::uint64_t row_ops_snapshot_len,
                                  const std::string& stamped_at) {
  // Stays empty when there is no user, and the acceptance still goes ahead. A failed lookup ends
  // it.
  std::string user_id;
  if (ctx.current_user) {
    auto user = ctx.current_user();
    if (!user) return std::move(user).error();
    if (user->has_value()) user_id = **user;
  }

  auto target = resolve_target(ctx, library_path, id);
  if (!target) return std::move(target).error();
  if (target->kind == DocKind::kNotAnItem) return make_error("Unsupported file type");
  if (target->kind == DocKind::kWorkbookFile) return make_error("Workbooks not supported");

  // Taken before the document and its proposal are read and held until both are written, so that
  // no other lock holder can file or decide in between.
  DocumentLock lock(target->base, id);
  auto loaded = load_current(ctx, *target);
  if (!loaded) return std::move(loaded).error();
  DocumentPayload document = std::move(loaded->document);

  if (target->kind == DocKind::kNote) {
    const fs::path file = pending_update_path(target->base, id);
    auto pending = read_pending_update(target->base, id);
    if (!pending) return std::move(pending).error();
    if (!pending->has_value()) return make_error("No pending update");
    // Kept to put the proposal back if the note cannot be written.
    auto saved = read_file_if_present(file);
    if (!saved) return std::move(saved).error();
    const std::set<std::uint64_t> accepted(accepted_hunk_ids.begin(), accepted_hunk_ids.end());
    document.markdown =
        merge_accepted_hunks(document.markdown, (*pending)->content.markdown, accepted);
    // Removed before the note is written: if the removal fails, the note is still untouched. If
    // the write fails, the saved bytes go back and the caller gets the write's error.
    VORN_TRY(remove_pending_update(target->base, id));
    Status written = write_document(ctx, *target, id, document);
    if (!written) (void)restore_file(file, *saved);
    return written;
  }

  const fs::path file = staging_file_path(target->base, id);
  auto saved = read_file_if_present(file);
  if (!saved) return std::move(saved).error();
  // Parses the very bytes kept for restoring, so both describe the same log. A missing log counts
  // as no operations, while one bad line fails the acceptance before anything changes.
  auto ops = parse_row_op_lines(saved->value_or(std::string()));
  if (!ops) return std::move(ops).error();

  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(ops->size(), row_ops_snapshot_len));
  const std::set<std::uint64_t> picked(accepted_row_indices.begin(), accepted_row_indices.end());
  std::vector<RowOp> accepted;
  for (std::size_t i = 0; i < n; ++i) {
    if (picked.count(i)) accepted.push_back((*ops)[i]);
  }
  const std::vector<RowOp> later(ops->begin() + static_cast<std::ptrdiff_t>(n), ops->end());

  // Read while the log is still whole, so a schema that cannot be read costs no staged operation.
  // A missing schema is no error.
  auto schema = read_list_schema(ctx, *target, id, loaded->name);
  if (!schema) return std::move(schema).error();
  apply_row_ops(document, accepted, computed_stamp_fields(*schema, stamped_at, user_id));

  // Only the operations filed after the review was shown stay, rewritten in one step.
  VORN_TRY(replace_staged_row_ops(target->base, id, later));
  Status written = write_document(ctx, *target, id, document);
  if (!written) (void)restore_file(file, *saved);
  return written;
}

// Drops the proposal without loading or writing the document, so it works even when the document's
// content cannot be read. For a list the entire log goes; there is no snapshot length as in an
// acceptance.
Status vorn_reject_pending_review(const ReviewContext& ctx, const std::string& library_path,
                                  const std::string& id) {
  auto target = resolve_target(ctx, library_path, id);
  if (!target) return std::move(target).error();
  switch (target->kind) {
    case DocKind::kNote:
      return remove_pending_update(target->base, id);
    case DocKind::kList:
      return remove_staged_row_ops(target->base, id);
    case DocKind::kWorkbookFile:
      return {};
    case DocKind::kNotAnItem:
      break;
  }
  return make_error("Unsupported file type");
}

// Moves review files without looking up the document's kind: a log and a pending update are each
// carried over if present. With neither, it succeeds and changes nothing.
Status vorn_adopt_workbook_pending(const ReviewContext& ctx, const std::string& library_path,
                                   const std::string& workbook_relative_path,
                                   const std::string& doc_id, const std::string& content_dir) {
  auto library = ctx.library.require_library_path(library_path);
  if (!library) return std::move(library).error();
  // Must be built exactly as when the proposal was filed, as the file name derives from it:
  // "Plans/q.x" and "d1" give "Plans/q.x::d1", which flattens to "Plans__q.x____d1".
  const std::string library_side_id = workbook_relative_path + "::" + doc_id;
  const fs::path session = content_dir;
  TwoDocumentLocks locks(*library, library_side_id, session, doc_id);

  auto ops = read_staged_row_ops(*library, library_side_id);
  if (!ops) return std::move(ops).error();
  if (!ops->empty()) {
    // The session's log gains the library's lines in one rewrite, so that a failure leaves
    // both logs as they were.
    VORN_TRY(append_row_ops_atomically(session, doc_id, *ops));
    VORN_TRY(remove_staged_row_ops(*library, library_side_id));
  }

  auto pending = read_pending_update(*library, library_side_id);
  if (!pending) return std::move(pending).error();
  if (!pending->has_value()) return {};
  // Replaces any pending update the session already had. The library's copy is removed only once
  // this write has succeeded, so a failure here does not lose the proposal.
  VORN_TRY(write_pending_update(session, doc_id, **pending));
  return remove_pending_update(*library, library_side_id);
}

}  // namespace vorn::review
