// The folders of a library: the folder tree, one folder's contents and counts, and creating,
// moving, renaming and deleting a folder.
#include <system_error>

#include "app/documents/documents.h"
#include "app/documents/internal.h"

namespace vorn {
namespace fs = std::filesystem;
using documents_detail::entry_exists;
using documents_detail::EntryClass;
using documents_detail::fs_error_text;
using documents_detail::is_hidden_vorn_name;
using documents_detail::metadata_readable;
using documents_detail::normal_path;

namespace {

// The library path after require_library_path and ensure_vorn_dir (for a listing, which only
// reads, ensure_vorn_dir_for_listing).
Result<fs::path> open_library(const std::string& library_path, bool listing = false) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  // The three reading commands below pass listing as true; vorn_delete_folder does not come
  // through here and so runs neither preparation call.
  VORN_TRY(listing ? ensure_vorn_dir_for_listing(*library) : ensure_vorn_dir(*library));
  return library;
}

// The folder for a path that may be empty (the library folder itself).
Result<fs::path> folder_or_library(const fs::path& library, const std::string& folder_path) {
  if (folder_path.empty()) return library;
  return resolve_folder_path(library, folder_path);
}

// Visits every entry directly in `dir`; the first entry that cannot be read ends it.
template <class F>
Status for_each_entry(const fs::path& dir, F&& visit) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return make_error(fs_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    VORN_TRY(visit(*it));
  }
  // A failed increment turns the iterator into the end iterator, so the loop just stops. Without
  // this check a listing cut short would pass for a complete one.
  if (ec) return make_error(fs_error_text(ec));
  return {};
}

// Broken links and links to files are neither folder nor plain file, so they drop out of the
// listings and the counts below.
bool is_folder(EntryClass cls) {
  return cls == EntryClass::kFolder || cls == EntryClass::kFolderLink;
}

}  // namespace

// Appends the ids of the folders below dir, parent before children, each relative to library
// rather than to dir. One vector serves the whole recursion, and a folder that cannot be opened
// fails the whole walk. With a/b and c on disk it yields a, a/b and c, siblings in the order the
// directory gives them.
Status collect_folder_tree(const fs::path& dir, const fs::path& library,
                           std::vector<std::string>& out) {
  return for_each_entry(dir, [&](const fs::directory_entry& entry) -> Status {
    const EntryClass cls = documents_detail::classify_entry(entry);
    if (!is_folder(cls) || is_hidden_vorn_name(entry.path().filename().string())) return {};
    std::string id;
    // A path that is not valid UTF-8 has no id and is left out without failing the walk.
    if (documents_detail::relative_text(library, entry.path(), id)) out.push_back(std::move(id));
    // Links are listed but never entered, which also keeps the walk free of cycles.
    if (cls == EntryClass::kFolder) return collect_folder_tree(entry.path(), library, out);
    return {};
  });
}

Result<std::vector<std::string>> vorn_list_folders(const std::string& library_path) {
  auto library = open_library(library_path, true);
  if (!library) return std::move(library).error();
  std::vector<std::string> ids;
  VORN_TRY(collect_folder_tree(*library, *library, ids));
  // Directory order is arbitrary, so the order is fixed here: Beta and alpha come back as alpha,
  // Beta. Only the sort keys are lower-cased, not the ids.
  documents_detail::sort_lower_cased(ids, [](const std::string& s) { return s; });
  return ids;
}

Result<FolderContents> vorn_list_folder_contents(const std::string& library_path,
                                                 const std::string& folder_path) {
  auto library = open_library(library_path, true);
  if (!library) return std::move(library).error();
  auto folder = folder_or_library(*library, folder_path);
  if (!folder) return std::move(folder).error();
  // Gives a missing folder this plain message; vorn_count_folder_children has no such check and
  // passes on the file system's own error text.
  if (!metadata_readable(*folder)) return make_error("Folder does not exist");
  FolderContents contents;
  VORN_TRY(for_each_entry(*folder, [&](const fs::directory_entry& entry) -> Status {
    const EntryClass cls = documents_detail::classify_entry(entry);
    if (is_folder(cls)) {
      std::string id;
      if (!is_hidden_vorn_name(entry.path().filename().string()) &&
          documents_detail::relative_text(*library, entry.path(), id)) {
        contents.subfolders.push_back(std::move(id));
      }
      return {};
    }
    // A link to a file is never an item.
    if (cls != EntryClass::kFile) return {};
    // A file whose name belongs to no item kind gives no record and is passed over, so there can
    // be fewer items here than files in the count below.
    if (auto item = load_item_record(*library, entry.path())) {
      contents.items.push_back(std::move(*item));
    }
    return {};
  }));
  documents_detail::sort_lower_cased(contents.items, [](const LibraryItem& i) { return i.id; });
  documents_detail::sort_lower_cased(contents.subfolders, [](const std::string& s) { return s; });
  return contents;
}

Result<FolderChildCounts> vorn_count_folder_children(const std::string& library_path,
                                                     const std::string& folder_path) {
  auto library = open_library(library_path, true);
  if (!library) return std::move(library).error();
  auto folder = folder_or_library(*library, folder_path);
  if (!folder) return std::move(folder).error();
  FolderChildCounts counts;
  VORN_TRY(for_each_entry(*folder, [&](const fs::directory_entry& entry) -> Status {
    // The name is tested before the class, so even a plain file called .vorn goes uncounted.
    if (is_hidden_vorn_name(entry.path().filename().string())) return {};
    const EntryClass cls = documents_detail::classify_entry(entry);
    if (is_folder(cls)) {
      ++counts.folders;
    } else if (cls == EntryClass::kFile) {
      ++counts.files;
    }
    return {};
  }));
  return counts;
}

Status vorn_create_folder(const std::string& library_path, const std::string& folder_path) {
  auto library = open_library(library_path);
  if (!library) return std::move(library).error();
  // An empty path gets no shortcut to the library folder here, unlike in the listings.
  auto folder = resolve_folder_path(*library, folder_path);
  if (!folder) return std::move(folder).error();
  std::error_code ec;
  // Missing parents are made too, and a folder that already exists counts as success.
  fs::create_directories(*folder, ec);
  if (ec) return make_error(fs_error_text(ec));
  return {};
}

namespace {

constexpr std::string_view kFolderNameTaken = "A folder with that name already exists";

// The folder a command acts on; a path made only of "." parts (the library folder itself) is
// refused like any other invalid folder path.
Result<fs::path> resolve_own_folder(const fs::path& library, const std::string& folder_path) {
  auto folder = resolve_folder_path(library, folder_path);
  if (!folder) return std::move(folder).error();
  if (documents_detail::is_library_itself(folder_path)) return make_error("Invalid folder path");
  // Callers take the last part as the folder's name and compare the whole path with a target. Left
  // as it was, a path ending in a slash would have an empty last part and would not equal the same
  // path without the slash.
  return normal_path(*folder);
}

}  // namespace

// Returns the folder's new id. With the library at /lib, moving a/b under c renames /lib/a/b to
// /lib/c/b and returns c/b; an empty target_parent moves it to the top level and returns b.
Result<std::string> vorn_move_folder(const std::string& library_path,
                                     const std::string& folder_path,
                                     const std::string& target_parent) {
  auto library = open_library(library_path);
  if (!library) return std::move(library).error();
  auto source = resolve_own_folder(*library, folder_path);
  if (!source) return std::move(source).error();
  if (!metadata_readable(*source)) return make_error("Folder does not exist");
  if (!source->has_filename()) return make_error("Invalid folder name");
  auto parent = folder_or_library(*library, target_parent);
  if (!parent) return std::move(parent).error();
  std::error_code ec;
  // A rename cannot create the folder it moves into, so the parent is made first. It stays in
  // place when the rename is then refused.
  fs::create_directories(*parent, ec);
  if (ec) return make_error(fs_error_text(ec));
  const fs::path target = normal_path(*parent) / source->filename();
  // The folder already lies in that parent: success without a rename, with the id handed back
  // exactly as the caller spelled it.
  if (target == *source) return folder_path;
  VORN_TRY(documents_detail::rename_no_replace(*source, target, std::string(kFolderNameTaken)));
  std::string id;
  if (!documents_detail::relative_text(normal_path(*library), target, id)) {
    return make_error("Unable to resolve moved folder path");
  }
  return id;
}

Result<std::string> vorn_rename_folder(const std::string& library_path,
                                       const std::string& old_folder_path,
                                       const std::string& new_name) {
  auto library = open_library(library_path);
  if (!library) return std::move(library).error();
  auto source = resolve_own_folder(*library, old_folder_path);
  if (!source) return std::move(source).error();
  if (!metadata_readable(*source)) return make_error("Folder does not exist");
  if (documents_detail::is_blank(new_name)) return make_error("Folder name is required");
  const std::string name = safe_file_name(new_name);
  if (!source->has_parent_path()) return make_error("Unable to resolve parent folder");
  const fs::path target = source->parent_path() / name;
  // Only an exact match stops here. A change of letter case, such as notes to Notes, goes on to
  // rename_no_replace, which lets it through where both names lead to the same entry.
  if (target == *source) return old_folder_path;
  VORN_TRY(documents_detail::rename_no_replace(*source, target, std::string(kFolderNameTaken)));
  std::string id;
  if (!documents_detail::relative_text(normal_path(*library), target, id)) {
    return make_error("Unable to resolve renamed folder path");
  }
  return id;
}

// A folder that is already gone counts as deleted. Success from trash is not enough: the path is
// looked at again afterwards, and a folder that is still there is reported as an error.
Status vorn_delete_folder(const std::string& library_path, const std::string& folder_path,
                          const TrashFn& trash) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  auto folder = resolve_own_folder(*library, folder_path);
  if (!folder) return std::move(folder).error();
  // Links are not followed, so a dangling link still goes to the trash instead of being taken for
  // missing.
  if (!entry_exists(*folder)) return {};
  VORN_TRY(trash(*folder));
  if (entry_exists(*folder)) {
    return make_error(
        "The folder is still there \u2014 something in it may be open in another program.");
  }
  return {};
}

}  // namespace vorn
