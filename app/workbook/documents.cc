// The documents inside a workbook folder: kinds, the per-document files, payloads and the JSON
// parts that the page keeps beside the content.
#include <algorithm>
#include <utility>
#include <vector>

#include "app/workbook/internal.h"
#include "app/workbook/workbook.h"
#include "fmt/format.h"

namespace vorn::workbook {

namespace {

// Maps a document id to its folder inside a workbook and reads or writes the files there: the main
// content, whose name and format depend on the kind, and the JSON parts beside it. Ids from
// callers pass through one check that allows a single plain folder name, and the path helpers
// build on it. Writes end in one helper that creates the folder when needed and replaces the file
// atomically. An absent part is reported as empty or null, while JSON that does not parse is an
// error. Comment writes also share a lock with the HTTP interface.
bool is_separator(char c) { return c == '/' || c == '\\'; }

// Ids that would reach outside the workbook folder.
bool escapes_folder(std::string_view id) {
  // Three forms are caught: a leading separator, a drive prefix such as "C:", and a ".." segment
  // anywhere.
  if (!id.empty() && is_separator(id.front())) return true;
  if (id.size() >= 2 && id[1] == ':' &&
      ((id[0] >= 'A' && id[0] <= 'Z') || (id[0] >= 'a' && id[0] <= 'z'))) {
    return true;
  }
  size_t start = 0;
  // Compares whole segments, so "a/../b" splits into "a", ".." and "b" and is caught, while "a..b"
  // is one segment and passes. The `<=` lets a trailing separator produce a last empty segment,
  // which is still a valid substr position.
  while (start <= id.size()) {
    size_t end = start;
    while (end < id.size() && !is_separator(id[end])) ++end;
    if (id.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

Result<fs::path> part_path(const std::string& content_dir, const std::string& doc_id,
                           const char* file) {
  auto dir = workbook_document_dir(content_dir, doc_id);
  if (!dir) return dir;
  return *dir / file;
}

// A missing file and a stored JSON null look the same to the caller; code that must tell them
// apart uses read_workbook_json_part.
Result<Json> read_part(const std::string& content_dir, const std::string& doc_id,
                       const char* file) {
  auto path = part_path(content_dir, doc_id, file);
  if (!path) return std::move(path).error();
  auto value = read_workbook_json_part(*path);
  if (!value) return std::move(value).error();
  return value->has_value() ? std::move(**value) : Json(nullptr);
}

Status write_part(const std::string& content_dir, const std::string& doc_id, const char* file,
                  const Json& value) {
  auto path = part_path(content_dir, doc_id, file);
  if (!path) return std::move(path).error();
  return write_workbook_json_part(*path, value);
}

// Creating the parent here means a new document needs no separate step for its folder: the first
// part written makes it. An existing folder is not an error.
Status write_text(const fs::path& path, std::string_view text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return make_error(fs_error(ec));
  return write_file_atomic(path, text);
}

}  // namespace

// "folder" parses although no document may be one, so callers that load or write content refuse it
// themselves. "workbook" gets its own message and does not parse.
Result<ItemKind> parse_workbook_document_kind(std::string_view text) {
  if (text == "note") return ItemKind::kNote;
  if (text == "list") return ItemKind::kList;
  if (text == "form") return ItemKind::kForm;
  if (text == "folder") return ItemKind::kFolder;
  if (text == "workbook") {
    return make_error("A workbook cannot nest inside another workbook document");
  }
  return make_error(fmt::format("Unsupported workbook document kind: {}", text));
}

Result<std::string> workbook_document_kind_name(ItemKind kind) {
  if (kind == ItemKind::kWorkbook) {
    return make_error("A workbook cannot nest inside another workbook document");
  }
  return std::string(item_kind_name(kind));
}

// Gives two different errors: "../x" is an invalid path, while "a/b", "." and the empty id are
// reported as documents not found. What passes is a direct child of the workbook folder, though it
// need not exist yet.
Result<fs::path> workbook_document_dir(const fs::path& content_dir, const std::string& doc_id) {
  if (escapes_folder(doc_id)) return make_error("Invalid file path");
  if (doc_id.empty() || doc_id == "." || doc_id.find_first_of("/\\") != std::string::npos ||
      doc_id.find('\0') != std::string::npos) {
    return make_error(fmt::format("Document not found: {}", doc_id));
  }
  return content_dir / doc_id;
}

// Depends on the kind alone and does not look at the disk, so the loader can test whether the file
// exists and the writer can create it.
Result<fs::path> workbook_content_path(const fs::path& content_dir, const std::string& doc_id,
                                       ItemKind kind) {
  auto dir = workbook_document_dir(content_dir, doc_id);
  if (!dir) return dir;
  return *dir / (kind == ItemKind::kNote ? "content.md" : "content.json");
}

// Turns an absent manifest into an error, so callers can use the result without a second check.
Result<WorkbookManifest> read_workbook_manifest_required(const fs::path& content_dir) {
  auto manifest = vorn_read_manifest(content_dir.string());
  if (!manifest) return std::move(manifest).error();
  if (!manifest->has_value()) return make_error("Workbook manifest not found");
  return std::move(**manifest);
}

// An empty optional means there is no file. A file holding JSON null gives an optional that
// contains null, and broken JSON gives an error.
Result<std::optional<Json>> read_workbook_json_part(const fs::path& path) {
  if (!metadata_readable(path)) return std::optional<Json>();
  auto text = read_file(path);
  if (!text) return std::move(text).error();
  auto value = parse_json(*text);
  if (!value) return std::move(value).error();
  return std::optional<Json>(std::move(*value));
}

Status write_workbook_json_part(const fs::path& path, const Json& value) {
  return write_text(path, to_pretty(value));
}

Result<std::optional<OrderedJson>> read_workbook_ordered_json_part(const fs::path& path) {
  if (!metadata_readable(path)) return std::optional<OrderedJson>();
  auto text = read_file(path);
  if (!text) return std::move(text).error();
  auto value = parse_ordered_json(*text);
  if (!value) return std::move(value).error();
  return std::optional<OrderedJson>(std::move(*value));
}

// The value passes through canonical_schema first, so what is stored is its result and may differ
// in form from what the caller gave.
Status write_workbook_ordered_json_part(const fs::path& path, const OrderedJson& value) {
  return write_text(path, to_pretty(canonical_schema(value)));
}

// The kind in the manifest entry decides which file is read and how it is parsed.
Result<DocumentPayload> load_workbook_document_payload(const WorkbookEnv& env,
                                                       const fs::path& content_dir,
                                                       const DocumentEntry& entry) {
  auto kind = parse_workbook_document_kind(entry.kind);
  if (!kind) return std::move(kind).error();
  if (*kind == ItemKind::kFolder) return make_error("Folders cannot be workbook documents");
  auto path = workbook_content_path(content_dir, entry.id, *kind);
  if (!path) return std::move(path).error();
  // A listed document without a content file is not an error; it gets the default content for its
  // kind and name, and nothing is written.
  if (!metadata_readable(*path)) return env.default_content(*kind, entry.name);
  switch (*kind) {
    case ItemKind::kNote: {
      DocumentPayload payload;
      auto text = read_file(*path);
      // A note that cannot be read or is not valid UTF-8 comes back with empty markdown, whereas a
      // list that cannot be read is an error.
      if (text && is_valid_utf8(*text)) payload.markdown = std::move(*text);
      return payload;
    }
    case ItemKind::kList: {
      auto text = read_file(*path);
      if (!text) return std::move(text).error();
      return parse_list_table(*text);
    }
    // Forms reach this point. Their data is fetched through vorn_read_workbook_form, so the
    // payload stays empty.
    default:
      return DocumentPayload{};
  }
}

// The kinds without a generic content file are refused before a path is built, which leaves notes
// as markdown text and lists as a serialized table.
Status write_workbook_document_payload(const fs::path& content_dir, const std::string& doc_id,
                                       ItemKind kind, const DocumentPayload& payload) {
  if (kind == ItemKind::kFolder) {
    return make_error("Folders cannot be written as workbook documents");
  }
  if (kind == ItemKind::kWorkbook) {
    return make_error("A workbook cannot nest inside another workbook document");
  }
  if (kind == ItemKind::kForm) {
    return make_error(
        "Forms are written via vorn_write_workbook_form, not the generic document path");
  }
  auto path = workbook_content_path(content_dir, doc_id, kind);
  if (!path) return std::move(path).error();
  if (kind == ItemKind::kNote) return write_text(*path, payload.markdown);
  return write_text(*path, serialize_list_table(payload));
}

Result<LibraryItem> load_workbook_document_item(const WorkbookEnv& env, const fs::path& content_dir,
                                                const DocumentEntry& entry) {
  auto kind = parse_workbook_document_kind(entry.kind);
  if (!kind) return std::move(kind).error();
  auto payload = load_workbook_document_payload(env, content_dir, entry);
  if (!payload) return std::move(payload).error();
  // The time is made at the moment of loading and is not read from the workbook, so two loads of
  // an unchanged document can differ in it.
  return LibraryItem{entry.id, entry.name, *kind, std::move(*payload), unix_time_secs_string()};
}

Result<std::optional<OrderedJson>> read_workbook_document_schema(const fs::path& content_dir,
                                                                 const std::string& doc_id) {
  auto dir = workbook_document_dir(content_dir, doc_id);
  if (!dir) return std::move(dir).error();
  return read_workbook_ordered_json_part(*dir / "schema.json");
}

// Items follow the manifest's order. One document that fails to load fails the whole list, so a
// caller does not get a partial one.
Result<std::vector<LibraryItem>> vorn_list_workbook_documents(const WorkbookEnv& env,
                                                              const std::string& content_dir) {
  auto manifest = read_workbook_manifest_required(content_dir);
  if (!manifest) return std::move(manifest).error();
  std::vector<LibraryItem> items;
  items.reserve(manifest->documents.size());
  for (const DocumentEntry& entry : manifest->documents) {
    auto item = load_workbook_document_item(env, content_dir, entry);
    if (!item) return std::move(item).error();
    items.push_back(std::move(*item));
  }
  return items;
}

Status vorn_update_workbook_document(const WorkbookEnv& env, const std::string& content_dir,
                                     const std::string& doc_id, const DocumentPayload& document) {
  // Used only for its check; the resulting path is dropped, and the write below builds its own.
  VORN_TRY(workbook_document_dir(content_dir, doc_id));
  auto manifest = read_workbook_manifest_required(content_dir);
  if (!manifest) return std::move(manifest).error();
  // Points into `manifest`, which is not changed here: an update replaces the content and leaves
  // name and kind as they are.
  const DocumentEntry* entry = nullptr;
  for (const auto& e : manifest->documents) {
    if (e.id == doc_id) {
      entry = &e;
      break;
    }
  }
  if (!entry) return make_error(fmt::format("Document not found: {}", doc_id));
  auto kind = parse_workbook_document_kind(entry->kind);
  if (!kind) return std::move(kind).error();
  VORN_TRY(write_workbook_document_payload(content_dir, doc_id, *kind, document));
  env.log("doc.write",
          fmt::format("session=\"{}\" doc={} kind={} rows={} markdown_bytes={}", content_dir,
                      doc_id, entry->kind, document.rows.size(), document.markdown.size()));
  // The sweep runs after the new text is stored. A failed write has already returned, so assets
  // that the old text still uses are not swept. The hook is optional, hence the test before the
  // call.
  if (*kind == ItemKind::kNote && env.sweep_note_assets) {
    env.sweep_note_assets(fs::path(content_dir) / doc_id / "assets", document.markdown);
  }
  return {};
}

// ---- JSON parts ----

Result<OrderedJson> vorn_read_workbook_schema(const std::string& content_dir,
                                              const std::string& doc_id) {
  auto value = read_workbook_document_schema(content_dir, doc_id);
  if (!value) return std::move(value).error();
  return value->has_value() ? std::move(**value) : OrderedJson(nullptr);
}

// Goes through the ordered writer, unlike the other parts below, because schemas are held in the
// type that keeps member order.
Status vorn_write_workbook_schema(const std::string& content_dir, const std::string& doc_id,
                                  const OrderedJson& schema) {
  auto path = part_path(content_dir, doc_id, "schema.json");
  if (!path) return std::move(path).error();
  return write_workbook_ordered_json_part(*path, schema);
}

Result<Json> vorn_read_workbook_views(const std::string& content_dir, const std::string& doc_id) {
  return read_part(content_dir, doc_id, "views.json");
}
Status vorn_write_workbook_views(const std::string& content_dir, const std::string& doc_id,
                                 const Json& views) {
  return write_part(content_dir, doc_id, "views.json", views);
}
Result<Json> vorn_read_workbook_ui_schema(const std::string& content_dir,
                                          const std::string& doc_id) {
  return read_part(content_dir, doc_id, "ui.json");
}
Status vorn_write_workbook_ui_schema(const std::string& content_dir, const std::string& doc_id,
                                     const Json& ui_schema) {
  return write_part(content_dir, doc_id, "ui.json", ui_schema);
}
Result<Json> vorn_read_workbook_history(const std::string& content_dir, const std::string& doc_id) {
  return read_part(content_dir, doc_id, "history.json");
}
Status vorn_write_workbook_history(const std::string& content_dir, const std::string& doc_id,
                                   const Json& history) {
  return write_part(content_dir, doc_id, "history.json", history);
}
// Takes no lock, so code that changes the comments on the basis of this value must hold
// workbook_comment_lock() from the read to the write.
Result<Json> vorn_read_workbook_comments(const std::string& content_dir,
                                         const std::string& doc_id) {
  return read_part(content_dir, doc_id, "comments.json");
}

// For callers that already hold workbook_comment_lock(). The value is written as given; its shape
// matters only for the logged count, which is 0 when there is no "comments" array.
Status write_workbook_comments_unlocked(const WorkbookEnv& env, const std::string& content_dir,
                                        const std::string& doc_id, const Json& comments) {
  std::size_t count = 0;
  if (comments.is_object()) {
    auto it = comments.find("comments");
    if (it != comments.end() && it->is_array()) count = it->size();
  }
  env.log("doc.write-comments",
          fmt::format("session=\"{}\" doc={} count={}", content_dir, doc_id, count));
  return write_part(content_dir, doc_id, "comments.json", comments);
}

Status vorn_write_workbook_comments(const WorkbookEnv& env, const std::string& content_dir,
                                    const std::string& doc_id, const Json& comments,
                                    const std::optional<Json>& expected) {
  // Row comments from the HTTP interface append to the same file under this lock.
  std::lock_guard lock(workbook_comment_lock());
  // With `expected`, the write goes through only if the stored comments still equal what the
  // caller last saw. Without it, the stored comments are overwritten whatever they are.
  if (expected) {
    auto current = vorn_read_workbook_comments(content_dir, doc_id);
    if (!current) return std::move(current).error();
    // No stored file compares as the empty document. A page that started from that document can
    // save its first comment, but if a row comment arrived meanwhile the values differ and the
    // write is refused.
    const Json stored = current->is_null() ? new_comments_document(doc_id) : std::move(*current);
    if (stored != *expected) return make_error(std::string(kCommentsChangedText));
  }
  return write_workbook_comments_unlocked(env, content_dir, doc_id, comments);
}

Result<Json> vorn_read_workbook_sync_config(const std::string& content_dir,
                                            const std::string& doc_id) {
  return read_part(content_dir, doc_id, "sync.json");
}
Status vorn_write_workbook_sync_config(const std::string& content_dir, const std::string& doc_id,
                                       const Json& config) {
  return write_part(content_dir, doc_id, "sync.json", config);
}

// Unwraps the "data" member. A missing file, a value that is not an object and an object without
// "data" all give null.
Result<Json> vorn_read_workbook_form(const std::string& content_dir, const std::string& doc_id) {
  auto value = read_part(content_dir, doc_id, "content.json");
  if (!value) return value;
  if (value->is_object()) {
    auto it = value->find("data");
    if (it != value->end()) return *it;
  }
  return Json(nullptr);
}

Status vorn_write_workbook_form(const std::string& content_dir, const std::string& doc_id,
                                const Json& data) {
  // The file is built anew with "data" as its sole member, matching what the reader above unwraps.
  Json content = Json::object();
  content["data"] = data;
  return write_part(content_dir, doc_id, "content.json", content);
}

}  // namespace vorn::workbook
