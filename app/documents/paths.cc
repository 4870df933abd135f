// Library layout: item kinds, item and folder paths and their refusals, sidecar paths and the
// default contents of new items.
#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "app/documents/documents.h"
#include "app/documents/internal.h"

namespace vorn {
namespace fs = std::filesystem;
using documents_detail::fs_error_text;
using documents_detail::is_valid_utf8;

namespace {

// Absolute, rooted and drive-prefixed paths, ".." parts and NULs are refused; "\" separates parts
// like "/" so that a path written for another platform cannot escape either.
bool escapes_base(std::string_view rel) {
  // An empty text has no part that could leave the base. For resolve_item_path it means the
  // library itself; resolve_folder_path refuses it separately.
  if (rel.empty()) return false;
  // The system reads a path only up to a NUL, so the rest would go unchecked.
  if (rel.find('\0') != std::string_view::npos) return true;
  // Joining with "/" drops the left side when the right one is absolute, so a rooted text would
  // replace the library instead of extending it.
  if (rel.front() == '/' || rel.front() == '\\') return true;
  // Only one ASCII letter before the colon counts as a drive: "c:notes" is refused here, while
  // "1:notes" and "ab:c" go on to the next check.
  if (rel.size() >= 2 && rel[1] == ':' &&
      ((rel[0] >= 'A' && rel[0] <= 'Z') || (rel[0] >= 'a' && rel[0] <= 'z'))) {
    return true;
  }
  // Compares whole parts: "a/../b" yields "a", then "..", and is refused, while "a..b/c" passes.
  // After a trailing separator, as in "a/", start equals the size and the last round sees an empty
  // part.
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = rel.size();
    if (rel.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// Checks only for an empty text. The folder need not exist, so callers create it or test for it
// themselves.
Result<fs::path> require_library_path(const std::string& library_path) {
  if (library_path.empty()) return make_error("Library path is required");
  return fs::path(library_path);
}

// create_directories does not treat an existing directory as an error, so this can run before
// every write.
Status ensure_vorn_dir(const fs::path& library) {
  std::error_code ec;
  fs::create_directories(library, ec);
  if (ec) return make_error(fs_error_text(ec));
  fs::create_directories(library / ".vorn", ec);
  if (ec) return make_error(fs_error_text(ec));
  return {};
}

Status ensure_vorn_dir_for_listing(const fs::path& library) {
  Status made = ensure_vorn_dir(library);
  if (made) return made;
  std::error_code ec;
  // A library that exists but cannot be written to can still be listed without its .vorn folder.
  // If the library itself is absent, the first error is returned.
  if (fs::is_directory(library, ec)) return {};
  return made;
}

// Works on the text alone, so the id of an item that does not exist yet resolves too.
Result<fs::path> resolve_item_path(const fs::path& library, const std::string& id) {
  if (escapes_base(id)) return make_error("Invalid file path");
  return library / id;
}

// An empty path is refused because it would name the library itself as the folder.
Result<fs::path> resolve_folder_path(const fs::path& library, const std::string& folder_path) {
  if (folder_path.empty() || escapes_base(folder_path)) return make_error("Invalid folder path");
  return library / folder_path;
}

std::optional<ItemKind> item_kind_from_file_name(const fs::path& path) {
  const std::string name = path.filename().string();
  if (!is_valid_utf8(name)) return std::nullopt;
  static constexpr std::string_view kList = ".table.json";
  // This two-part ending must be tested before the last-dot rule, which would see only "json" in
  // "Tasks.table.json" and find no kind.
  if (name.size() >= kList.size() &&
      name.compare(name.size() - kList.size(), kList.size(), kList) == 0) {
    return ItemKind::kList;
  }
  const size_t dot = name.rfind('.');
  // A dot in first place starts a hidden name, not an extension, so the .vorn folder's own name is
  // not taken for a workbook.
  if (dot == std::string::npos || dot == 0 || name == "..") return std::nullopt;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  if (ext == "vorn") return ItemKind::kWorkbook;
  if (ext == "md") return ItemKind::kNote;
  return std::nullopt;
}

// The match is exact and case-sensitive; other texts, the empty one included, are an error and get
// no default kind.
Result<ItemKind> parse_item_kind(const std::string& kind) {
  if (kind == "note") return ItemKind::kNote;
  if (kind == "list") return ItemKind::kList;
  if (kind == "form") return ItemKind::kForm;
  if (kind == "workbook") return ItemKind::kWorkbook;
  if (kind == "folder") return ItemKind::kFolder;
  return make_error("Unsupported item kind");
}

// Extensions are given without a leading dot, since item_file_path adds it. A folder has no
// descriptor, so callers must handle an empty result.
std::optional<ItemKindDescriptor> item_kind_descriptor(ItemKind kind) {
  switch (kind) {
    case ItemKind::kNote:
      return ItemKindDescriptor{"md", "content.md", "New Note"};
    case ItemKind::kList:
      return ItemKindDescriptor{"table.json", "content.json", "New List"};
    case ItemKind::kForm:
      return ItemKindDescriptor{"form.json", "content.json", "New Form"};
    case ItemKind::kWorkbook:
      return ItemKindDescriptor{"vorn", "content.json", "New Workbook"};
    case ItemKind::kFolder:
      break;
  }
  return std::nullopt;
}

fs::path item_file_path(const fs::path& folder, ItemKind kind, const std::string& title) {
  const auto descriptor = item_kind_descriptor(kind);
  const std::string_view ext = descriptor ? descriptor->extension : std::string_view();
  return folder / fmt::format("{}.{}", safe_file_name(title), ext);
}

std::string relative_item_id(const fs::path& library, const fs::path& file) {
  std::string id;
  documents_detail::relative_text(library, file, id);
  return id;
}

fs::path schema_sidecar_path(const fs::path& library, const std::string& document_name) {
  return library / ".vorn" / (safe_file_name(document_name) + ".schema.json");
}

// Uses the same cleaned name as schema_sidecar_path, so a document's two sidecars differ only in
// their suffix.
fs::path views_sidecar_path(const fs::path& library, const std::string& document_name) {
  return library / ".vorn" / (safe_file_name(document_name) + ".views.json");
}

DocumentPayload empty_document_payload() { return DocumentPayload{}; }

DocumentPayload default_note_payload(const std::string& title) {
  DocumentPayload payload;
  payload.markdown = fmt::format("# {}\n\nStart writing your note here.", title);
  return payload;
}

DocumentPayload default_list_payload(const std::string& title) {
  DocumentPayload payload;
  payload.markdown = fmt::format("# {}\n\nUse this list for actionable items.", title);
  for (const char* name : {"First task", "Second task"}) {
    Json row = Json::object();
    // Ids are drawn anew on each call, so two default lists with the same title do not share fixed
    // row ids.
    row["id"] = random_id(8);
    row["name"] = name;
    row["status"] = "todo";
    payload.rows.push_back(std::move(row));
  }
  return payload;
}

DocumentPayload default_item_payload(ItemKind kind, const std::string& title) {
  switch (kind) {
    case ItemKind::kNote:
      return default_note_payload(title);
    case ItemKind::kList:
      return default_list_payload(title);
    // Forms, workbooks and folders start empty, as does a new kind until it gets a case here.
    default:
      return empty_document_payload();
  }
}

}  // namespace vorn
