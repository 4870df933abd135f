// Copying, moving, renaming, deleting and revealing one item of a library.
#include <fmt/format.h>

#include <system_error>

#include "app/documents/documents.h"
#include "app/documents/internal.h"

namespace vorn {
namespace fs = std::filesystem;
using documents_detail::entry_exists;
using documents_detail::fs_error_text;
using documents_detail::metadata_readable;
using documents_detail::normal_path;

namespace {

constexpr std::string_view kItemNameTaken = "An item with that name already exists";

// The target folder of a copy or move, created with its missing parents.
Result<fs::path> prepare_target_folder(const fs::path& library, const std::string& target_folder) {
  fs::path folder = library;
  if (!target_folder.empty()) {
    auto resolved = resolve_folder_path(library, target_folder);
    if (!resolved) return std::move(resolved).error();
    folder = std::move(*resolved);
  }
  std::error_code ec;
  // An existing folder counts as success. Both callers check the source before coming here, so a
  // missing source leaves no new folder behind.
  fs::create_directories(folder, ec);
  if (ec) return make_error(fs_error_text(ec));
  return folder;
}

}  // namespace

// Copies the file under a free name built from the display name and the kind's own extension, then
// loads the copy, so that the caller gets a record of what is on disk.
Result<LibraryItem> vorn_copy_item(const std::string& library_path, const std::string& id,
                                   const std::string& target_folder) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  auto source = resolve_item_path(*library, id);
  if (!source) return std::move(source).error();
  if (!metadata_readable(*source)) return make_error("Source file does not exist");
  const auto kind = item_kind_from_file_name(*source);
  if (!kind) return make_error("Unsupported file type");
  auto folder = prepare_target_folder(*library, target_folder);
  if (!folder) return std::move(folder).error();

  const std::string name = documents_detail::item_display_name(*source, *kind);
  const std::string_view ext = item_kind_descriptor(*kind)->extension;
  fs::path target = *folder / fmt::format("{} copy.{}", name, ext);
  // For an item shown as Plan the names tried are Plan copy, Plan copy 2, Plan copy 3 and so on
  // until one is free. A dangling link counts as taken.
  for (int n = 2; entry_exists(target); ++n) {
    target = *folder / fmt::format("{} copy {}.{}", name, n, ext);
  }
  std::error_code ec;
  // Never replaces: a name taken since the check above fails the copy instead.
  fs::copy_file(*source, target, fs::copy_options::none, ec);
  if (ec) return make_error(fs_error_text(ec));
  auto record = load_item_record(*library, target);
  if (!record) return make_error("Failed to load copied document");
  return std::move(*record);
}

// Returns the item's new id; the file keeps its name. With the library at /lib, a/x.md moved to b
// becomes /lib/b/x.md with the id b/x.md. An empty target folder means the library folder.
Result<std::string> vorn_move_item(const std::string& library_path, const std::string& id,
                                   const std::string& target_folder) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  auto resolved = resolve_item_path(*library, id);
  if (!resolved) return std::move(resolved).error();
  if (!metadata_readable(*resolved)) return make_error("Source file does not exist");
  const fs::path root = normal_path(*library);
  // Both sides are normalised before the comparison, since two spellings of one path, with and
  // without a trailing slash, differ as text.
  const fs::path source = normal_path(*resolved);
  // The library folder itself is not an item.
  if (source == root) return make_error("Invalid file path");
  if (!source.has_filename()) return make_error("Invalid file name");
  auto folder = prepare_target_folder(*library, target_folder);
  if (!folder) return std::move(folder).error();
  const fs::path target = normal_path(*folder) / source.filename();
  // Nothing to rename, and the id goes back as the caller wrote it. The id returned after a real
  // move is built from the normalised path instead.
  if (target == source) return id;
  VORN_TRY(documents_detail::rename_no_replace(
      source, target, "An item with that name already exists in the target folder"));
  return relative_item_id(root, target);
}

// Changes the title and keeps the kind: the extension comes from the kind of the current file
// name, not from new_name. The item stays in its folder, and the new id is not returned, unlike
// after a move.
Status vorn_rename_item(const std::string& library_path, const std::string& id,
                        const std::string& new_name) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  auto source = resolve_item_path(*library, id);
  if (!source) return std::move(source).error();
  const std::string title = safe_file_name(new_name);
  const auto kind = item_kind_from_file_name(*source);
  if (!kind) return make_error("Unsupported file type");
  const std::string file_name = fmt::format("{}.{}", title, item_kind_descriptor(*kind)->extension);
  if (!source->has_parent_path()) return make_error("Unable to resolve parent folder");
  const fs::path target = source->parent_path() / file_name;
  // A title that leads back to the current name succeeds without a rename and without asking
  // whether the file exists.
  if (normal_path(target) == normal_path(*source)) return {};
  return documents_detail::rename_no_replace(*source, target, std::string(kItemNameTaken));
}

Status vorn_delete_item(const std::string& library_path, const std::string& id,
                        const TrashFn& trash) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  auto path = resolve_item_path(*library, id);
  if (!path) return std::move(path).error();
  // An id that names the library folder itself would send the whole library to the trash.
  if (documents_detail::is_library_itself(id)) return make_error("Invalid file path");
  // An item that is already gone counts as deleted, so a repeated request succeeds.
  if (!entry_exists(*path)) return {};
  VORN_TRY(trash(*path));
  // Success from trash is not enough: the entry must also be gone from its path.
  if (entry_exists(*path)) {
    return make_error("The file is still there \u2014 it may be open in another program.");
  }
  return {};
}

// The existence test follows links, so a dangling link is reported as missing and never reaches
// reveal. What reveal gets is normalised, without a trailing slash.
Status vorn_reveal_item(const std::string& library_path, const std::string& id,
                        const RevealFn& reveal) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  auto path = resolve_item_path(*library, id);
  if (!path) return std::move(path).error();
  if (!metadata_readable(*path)) return make_error("File does not exist");
  return reveal(normal_path(*path));
}

}  // namespace vorn
