// Creating, renaming, deleting and copying the documents of an open workbook.
#include "app/workbook/internal.h"
#include "app/workbook/workbook.h"
#include "fmt/format.h"

namespace vorn::workbook {

namespace {

// Changes which documents an open workbook holds by editing the manifest and the folder named
// after each document's id. A new or copied document has its files written first and its manifest
// entry last, so a failure midway leaves an unlisted folder rather than an entry without content.
// Deletion goes the other way and drops the entry before the files. Each operation checks that the
// target session is writable before it changes anything, and renaming touches the manifest alone.
std::string_view default_name_stem(ItemKind kind) {
  switch (kind) {
    case ItemKind::kNote:
      return "New Note";
    case ItemKind::kList:
      return "New List";
    default:
      return "New Form";
  }
}

// The pointer leads into the manifest passed in, so that manifest must stay alive and its list
// unchanged while the entry is in use.
const DocumentEntry* find_entry(const WorkbookManifest& manifest, const std::string& id) {
  for (const auto& e : manifest.documents) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

// Copies one JSON part when the source has it; schemas keep their member order.
Status copy_part(const fs::path& from_dir, const fs::path& to_dir, const char* file, bool ordered) {
  // A part missing from the source counts as success and creates nothing at the destination. The
  // ordered branch is separate because the plain JSON type would not carry the member order
  // through.
  if (ordered) {
    auto value = read_workbook_ordered_json_part(from_dir / file);
    if (!value) return std::move(value).error();
    if (*value) return write_workbook_ordered_json_part(to_dir / file, **value);
    return {};
  }
  auto value = read_workbook_json_part(from_dir / file);
  if (!value) return std::move(value).error();
  if (*value) return write_workbook_json_part(to_dir / file, **value);
  return {};
}

}  // namespace

Result<LibraryItem> vorn_create_workbook_document(const WorkbookEnv& env,
                                                  const std::string& content_dir,
                                                  const std::string& kind_text,
                                                  const std::optional<std::string>& name) {
  auto kind = parse_workbook_document_kind(kind_text);
  if (!kind) return std::move(kind).error();
  if (*kind == ItemKind::kFolder) {
    return make_error("Folders cannot be written as workbook documents");
  }
  VORN_TRY(check_session_writable(content_dir));
  auto manifest = read_workbook_manifest_required(content_dir);
  if (!manifest) return std::move(manifest).error();
  const std::string kind_name = std::string(item_kind_name(*kind));

  // A name of white space alone is treated like no name. A given name is used as it is, even when
  // another document already has it.
  std::string title = name ? trim_white_space(*name) : std::string();
  if (title.empty()) {
    // Takes the lowest free number among documents of the same kind. With "New List 1" and "New
    // List 3" present, n = 1 is taken and n = 2 is free, so the title is "New List 2"; a note with
    // that name would not count.
    for (std::uint64_t n = 1;; ++n) {
      title = fmt::format("{} {}", default_name_stem(*kind), n);
      bool taken = false;
      for (const auto& e : manifest->documents) {
        if (e.kind == kind_name && e.name == title) taken = true;
      }
      if (!taken) break;
    }
  }
  const std::string id = "doc-" + random_id(8);
  DocumentPayload payload = env.default_content(*kind, title);
  if (*kind == ItemKind::kForm) {
    // A form's content lives in its JSON parts and not in the payload, and the generic payload
    // writer refuses forms. The default content is therefore dropped and the starting parts are
    // written one by one.
    payload = DocumentPayload{};
    const fs::path dir = fs::path(content_dir) / id;
    // The empty object sits under "data" because that is the member the form reader looks up.
    Json content = {{"data", Json::object()}};
    VORN_TRY(write_workbook_json_part(dir / "content.json", content));
    OrderedJson schema = OrderedJson::object();
    schema["$schema"] = "http://json-schema.org/draft-07/schema#";
    schema["additionalProperties"] = true;
    schema["properties"] = OrderedJson::object();
    schema["title"] = title;
    schema["type"] = "object";
    VORN_TRY(write_workbook_ordered_json_part(dir / "schema.json", schema));
    Json ui = {{"blocks", Json::array()}, {"version", 1}};
    VORN_TRY(write_workbook_json_part(dir / "ui.json", ui));
  } else {
    VORN_TRY(write_workbook_document_payload(content_dir, id, *kind, payload));
  }
  // Listing the document comes after all its files are on disk, since readers find documents
  // through the manifest.
  manifest->documents.push_back(DocumentEntry{id, title, kind_name});
  VORN_TRY(vorn_write_manifest(content_dir, *manifest));
  return LibraryItem{id, title, *kind, std::move(payload), unix_time_secs_string()};
}

// Folders are named by id, so no file moves. A blank name succeeds without a change, even for an
// id that is not in the manifest.
Status vorn_rename_workbook_document(const std::string& content_dir, const std::string& doc_id,
                                     const std::string& new_name) {
  VORN_TRY(check_session_writable(content_dir));
  auto manifest = read_workbook_manifest_required(content_dir);
  if (!manifest) return std::move(manifest).error();
  const std::string name = trim_white_space(new_name);
  if (name.empty()) return {};
  for (auto& e : manifest->documents) {
    if (e.id == doc_id) {
      e.name = name;
      return vorn_write_manifest(content_dir, *manifest);
    }
  }
  return make_error(fmt::format("Document not found: {}", doc_id));
}

Status vorn_delete_workbook_document(const std::string& content_dir, const std::string& doc_id) {
  // Resolving the folder first stops an id that is not a plain folder name before the manifest is
  // rewritten or anything is removed.
  auto dir = workbook_document_dir(content_dir, doc_id);
  if (!dir) return std::move(dir).error();
  VORN_TRY(check_session_writable(content_dir));
  auto manifest = read_workbook_manifest_required(content_dir);
  if (!manifest) return std::move(manifest).error();
  // An id that is not listed removes no entry and is no error, so a repeated delete succeeds and
  // still clears a folder left behind.
  std::erase_if(manifest->documents, [&](const DocumentEntry& e) { return e.id == doc_id; });
  VORN_TRY(vorn_write_manifest(content_dir, *manifest));
  std::error_code ec;
  // The status of the link itself is used, so a link whose target is gone is still found and
  // removed.
  if (fs::exists(fs::symlink_status(*dir, ec))) {
    fs::remove_all(*dir, ec);
    if (ec) return make_error(fs_error(ec));
  }
  return {};
}

// Only the destination must be writable. The copy gets a fresh id, so source and destination may
// be the same workbook.
Result<LibraryItem> vorn_copy_document_between_workbooks(
    const WorkbookEnv& env, const std::string& source_content_dir, const std::string& source_doc_id,
    const std::string& dest_content_dir, const std::optional<std::string>& new_name) {
  auto source_manifest = read_workbook_manifest_required(source_content_dir);
  if (!source_manifest) return std::move(source_manifest).error();
  auto source_dir = workbook_document_dir(source_content_dir, source_doc_id);
  if (!source_dir) return std::move(source_dir).error();
  const DocumentEntry* entry = find_entry(*source_manifest, source_doc_id);
  if (!entry) return make_error(fmt::format("Document not found: {}", source_doc_id));
  auto kind = parse_workbook_document_kind(entry->kind);
  if (!kind) return std::move(kind).error();
  VORN_TRY(check_session_writable(dest_content_dir));
  auto payload = load_workbook_document_payload(env, source_content_dir, *entry);
  if (!payload) return std::move(payload).error();

  std::string name = new_name ? trim_white_space(*new_name) : std::string();
  if (name.empty()) name = entry->name;
  const std::string id = "doc-" + random_id(8);
  const fs::path dest_dir = fs::path(dest_content_dir) / id;
  // The loaded payload of a form is empty, so its content and page layout are copied as JSON parts
  // instead.
  if (*kind == ItemKind::kForm) {
    VORN_TRY(copy_part(*source_dir, dest_dir, "content.json", false));
    VORN_TRY(copy_part(*source_dir, dest_dir, "ui.json", false));
  } else {
    VORN_TRY(write_workbook_document_payload(dest_content_dir, id, *kind, *payload));
  }
  VORN_TRY(copy_part(*source_dir, dest_dir, "schema.json", true));
  VORN_TRY(copy_part(*source_dir, dest_dir, "views.json", false));

  // This is a manifest object of its own, so adding to it leaves `entry`, which points into the
  // source manifest, valid even when both folders are the same.
  auto dest_manifest = read_workbook_manifest_required(dest_content_dir);
  if (!dest_manifest) return std::move(dest_manifest).error();
  dest_manifest->documents.push_back(DocumentEntry{id, name, entry->kind});
  VORN_TRY(vorn_write_manifest(dest_content_dir, *dest_manifest));
  return LibraryItem{id, name, *kind, std::move(*payload), unix_time_secs_string()};
}

}  // namespace vorn::workbook
