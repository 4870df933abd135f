// Item records, the library listing with first-run seeding, creating and saving items, and
// the external-change check.
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "app/documents/documents.h"
#include "app/documents/internal.h"
#include "core/files.h"

namespace vorn {
namespace fs = std::filesystem;
using documents_detail::entry_exists;
using documents_detail::fs_error_text;
using documents_detail::is_valid_utf8;

namespace documents_detail {

// The display name of an item file: its stem ("Untitled" when it has none), a list's stem
// without the trailing ".table".
std::string item_display_name(const fs::path& file, ItemKind kind) {
  const std::string name = file.filename().string();
  // Only the last dot ends the stem, so a.b.md gives a.b, while a name whose only dot comes first
  // is kept whole. A list's x.table.json becomes x.table here and x further down.
  const size_t dot = name.rfind('.');
  std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  if (stem.empty() || !is_valid_utf8(stem)) return "Untitled";
  static constexpr std::string_view kTable = ".table";
  if (kind == ItemKind::kList && stem.size() >= kTable.size() &&
      stem.compare(stem.size() - kTable.size(), kTable.size(), kTable) == 0) {
    stem.resize(stem.size() - kTable.size());
  }
  return stem;
}

std::vector<LibraryItem> load_item_records(const fs::path& library,
                                           const std::vector<fs::path>& files,
                                           std::size_t workers) {
  // Each worker writes only the slot of its own index, so no lock is needed and the result keeps
  // the order of files, whichever read finishes first. Slots left empty by files that make no item
  // are dropped afterwards.
  std::vector<std::optional<LibraryItem>> slots(files.size());
  for_each_index(files.size(), workers,
                 [&](std::size_t i) { slots[i] = load_item_record(library, files[i]); });
  std::vector<LibraryItem> items;
  items.reserve(files.size());
  for (auto& slot : slots) {
    if (slot) items.push_back(std::move(*slot));
  }
  return items;
}

}  // namespace documents_detail

using documents_detail::item_display_name;

// Gives the modification time in whole seconds since the epoch, as text. When the file cannot be
// examined, or its time lies before 1970, the current time is given instead, so a failure does not
// show in the result.
std::string vorn_get_file_mtime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return unix_time_secs_string();
  return std::to_string(static_cast<long long>(st.st_mtim.tv_sec));
}

std::optional<LibraryItem> load_item_record(const fs::path& library, const fs::path& file) {
  return load_item_record(library, file, [&] { return read_file(file); });
}

// The file name alone decides whether there is an item. Content that cannot be read or parsed
// still gives a record, with an empty or fallback document, so the file does not vanish from a
// listing. read is called at most once, and not at all for kinds other than notes and lists.
std::optional<LibraryItem> load_item_record(const fs::path& library, const fs::path& file,
                                            const std::function<Result<std::string>()>& read) {
  const auto kind = item_kind_from_file_name(file);
  if (!kind) return std::nullopt;
  LibraryItem item;
  item.id = relative_item_id(library, file);
  item.name = item_display_name(file, *kind);
  item.kind = *kind;
  switch (*kind) {
    case ItemKind::kNote: {
      auto text = read();
      if (text && is_valid_utf8(*text)) item.document.markdown = std::move(*text);
      break;
    }
    case ItemKind::kList: {
      auto text = read();
      auto parsed = parse_list_table(text ? std::string_view(*text) : std::string_view("{}"));
      if (parsed) {
        item.document = std::move(*parsed);
      } else {
        // A list that does not parse is shown as a bare heading, so Groceries becomes # Groceries.
        // check_list_file_readable keeps a save from writing this over the file.
        item.document.markdown = fmt::format("# {}\n", item.name);
      }
      break;
    }
    default:
      break;
  }
  item.updated_at = vorn_get_file_mtime(file.string());
  return item;
}

namespace {

using FolderKey = std::pair<dev_t, ino_t>;

// Adds each plain file to out, whatever its name; telling items from other files is left to the
// callers. Unlike collect_folder_tree it enters links to folders, which is why it needs enclosing:
// the device and inode of each folder from the start down to the current one.
Status walk_item_files(const fs::path& folder, std::vector<fs::path>& out,
                       std::set<FolderKey>& enclosing) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return make_error(fs_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const auto cls = documents_detail::classify_entry(entry);
    if (cls == documents_detail::EntryClass::kBrokenLink ||
        cls == documents_detail::EntryClass::kFileLink) {
      continue;
    }
    if (cls == documents_detail::EntryClass::kFile) {
      out.push_back(entry.path());
      continue;
    }
    if (documents_detail::is_hidden_vorn_name(entry.path().filename().string())) continue;
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) != 0) continue;
    // A link that leads back to a folder being walked would repeat it without end.
    const FolderKey key{st.st_dev, st.st_ino};
    if (!enclosing.insert(key).second) continue;
    Status nested = walk_item_files(entry.path(), out, enclosing);
    // Removed on the way back up, so the set covers only the current chain of folders. With b a
    // link to its sibling a, the files of a are listed under both names, while a link inside a
    // that leads back to a is skipped.
    enclosing.erase(key);
    if (!nested) return nested;
  }
  if (ec) return make_error(fs_error_text(ec));
  return {};
}

Status write_list_file(const fs::path& library, const fs::path& path,
                       const DocumentPayload& payload) {
  return documents_detail::write_library_file(library, path, serialize_list_table(payload));
}

// Callers run this when no file in the library makes an item, so unrelated files do not prevent
// it. A failure on the note stops it before the list is written.
Status seed_library(const fs::path& library) {
  VORN_TRY(documents_detail::write_library_file(
      library, item_file_path(library, ItemKind::kNote, "Welcome"), user_guide_text()));
  return write_list_file(library, item_file_path(library, ItemKind::kList, "My Tasks"),
                         default_list_payload("My Tasks"));
}

}  // namespace

Status collect_item_files(const fs::path& folder, std::vector<fs::path>& out) {
  std::set<FolderKey> enclosing;
  struct stat st {};
  // The starting folder goes into the set first, so that a link leading back to it is skipped like
  // one to a deeper enclosing folder.
  if (::stat(folder.c_str(), &st) == 0) enclosing.insert({st.st_dev, st.st_ino});
  return walk_item_files(folder, out, enclosing);
}

Result<std::vector<LibraryItem>> list_library_items(const fs::path& library, bool seed_if_empty) {
  VORN_TRY(ensure_vorn_dir_for_listing(library));
  std::vector<fs::path> files;
  VORN_TRY(collect_item_files(library, files));
  std::vector<LibraryItem> items =
      documents_detail::load_item_records(library, files, worker_threads());
  if (seed_if_empty && items.empty()) {
    VORN_TRY(seed_library(library));
    // The second pass runs with seeding off, so it returns an empty list, instead of recursing
    // without end, should the seeded files yield no item.
    return list_library_items(library, false);
  }
  documents_detail::sort_lower_cased(items, [](const LibraryItem& i) { return i.id; });
  return items;
}

Result<std::vector<LibraryItem>> vorn_list_items(const std::string& library_path,
                                                 std::optional<bool> seed_if_empty) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  // Leaving seed_if_empty unset means seeding, so a plain listing can write files; a caller that
  // does not want that passes false.
  return list_library_items(*library, seed_if_empty.value_or(true));
}

namespace {

// The listing without documents: name and kind come from the path, so no file is opened. It finds
// the same items as list_library_items, since both leave a file out only when its name has no
// kind.
Result<std::vector<ItemSummary>> list_item_summaries(const fs::path& library, bool seed_if_empty) {
  VORN_TRY(ensure_vorn_dir_for_listing(library));
  std::vector<fs::path> files;
  VORN_TRY(collect_item_files(library, files));
  std::vector<std::optional<ItemSummary>> slots(files.size());
  // Only the times need the disk: one stat per file, on the listing's workers.
  for_each_index(files.size(), worker_threads(), [&](std::size_t i) {
    const auto kind = item_kind_from_file_name(files[i]);
    if (!kind) return;
    slots[i] = ItemSummary{relative_item_id(library, files[i]), item_display_name(files[i], *kind),
                           *kind, vorn_get_file_mtime(files[i].string())};
  });
  std::vector<ItemSummary> items;
  items.reserve(files.size());
  for (auto& slot : slots) {
    if (slot) items.push_back(std::move(*slot));
  }
  if (seed_if_empty && items.empty()) {
    VORN_TRY(seed_library(library));
    return list_item_summaries(library, false);
  }
  documents_detail::sort_lower_cased(items, [](const ItemSummary& i) { return i.id; });
  return items;
}

}  // namespace

Result<std::vector<ItemSummary>> vorn_list_item_summaries(const std::string& library_path,
                                                          std::optional<bool> seed_if_empty) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  return list_item_summaries(*library, seed_if_empty.value_or(true));
}

namespace {

// The files of the ids that name items; an id that leaves the library fails.
Result<std::vector<fs::path>> item_files_of(const fs::path& library,
                                            const std::vector<std::string>& ids) {
  // Ids that lead to no regular file are dropped, so the result can be shorter than ids and
  // positions need not match. Order and duplicates are kept. One id that cannot be resolved fails
  // the whole request before any file is read.
  std::vector<fs::path> files;
  files.reserve(ids.size());
  for (const std::string& id : ids) {
    auto path = resolve_item_path(library, id);
    if (!path) return std::move(path).error();
    std::error_code ec;
    // As in the walk, a link to a file is not an item.
    if (fs::symlink_status(*path, ec).type() == fs::file_type::regular) {
      files.push_back(std::move(*path));
    }
  }
  return files;
}

// Appends one item's record text to `out`: a list from its file's text straight into `out` (its
// rows are megabytes, so they are not copied through a text of their own), anything else (and a
// list file that does not read) through its record. False, with `out` as it was, for a file that
// makes no item.
bool append_item_record(std::string& out, const fs::path& library, const fs::path& file) {
  const auto kind = item_kind_from_file_name(file);
  if (!kind) return false;
  Result<std::string> text = make_error("");
  if (*kind == ItemKind::kList) {
    text = read_file(file);
    const std::size_t start = out.size();
    JsonWriter w(out, false);
    // The fields are written one by one here, while the general way below uses record_to_compact,
    // so a change to the record's shape has to be made in both.
    w.begin_object();
    w.key("id");
    w.string(relative_item_id(library, file));
    w.key("name");
    w.string(item_display_name(file, *kind));
    w.key("kind");
    w.string(item_kind_name(*kind));
    w.key("document");
    if (text && append_list_table_document(out, *text)) {
      w.raw({});  // the value just appended
      w.key("updatedAt");
      w.string(vorn_get_file_mtime(file.string()));
      w.end_object();
      return true;
    }
    // Drops the half-written record and nothing before it. vorn_read_items_text passes a text that
    // already holds a comma, so start is 1 there and the comma survives.
    out.resize(start);
  }
  // The general way; a list's file is not read twice.
  auto item = *kind == ItemKind::kList
                  ? load_item_record(library, file, [&] { return std::move(text); })
                  : load_item_record(library, file);
  if (!item) return false;
  out += record_to_compact(*item);
  return true;
}

}  // namespace

Result<std::vector<LibraryItem>> vorn_read_items(const std::string& library_path,
                                                 const std::vector<std::string>& ids) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  auto files = item_files_of(*library, ids);
  if (!files) return std::move(files).error();
  return documents_detail::load_item_records(*library, *files, worker_threads());
}

Result<std::string> vorn_read_items_text(const std::string& library_path,
                                         const std::vector<std::string>& ids) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  auto files = item_files_of(*library, ids);
  if (!files) return std::move(files).error();
  // Each record is written after the separator that comes before it, so that the first
  // record's text becomes the reply without being copied (one list's rows are megabytes).
  std::vector<std::string> texts(files->size());
  // The flags are char because vector<bool> packs its flags into shared words, and workers setting
  // neighbouring flags would then race.
  std::vector<char> read(files->size(), 0);
  for_each_index(files->size(), worker_threads(), [&](std::size_t i) {
    texts[i] = ",";
    read[i] = append_item_record(texts[i], *library, (*files)[i]);
  });
  // The 2 leaves room for the brackets. For the texts ,{1} and ,{2} the size is 2 + 4 + 4 = 10,
  // enough for the nine characters of [{1},{2}].
  std::size_t size = 2, records = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (read[i]) size += texts[i].size(), ++records;
  }
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!read[i]) continue;
    if (out.empty()) {
      out = std::move(texts[i]);
      // The first record's comma is turned into the opening bracket in place; later records keep
      // theirs as the separator.
      out[0] = '[';
      if (records > 1) out.reserve(size);
    } else {
      out += texts[i];
    }
    // Frees the buffer at once. A clear would normally keep its capacity, and the reply and the
    // record texts would then take up memory together.
    std::string().swap(texts[i]);
  }
  if (out.empty()) out = "[";
  out += ']';
  return out;
}

namespace {

// The number of items of `kind` that listing the library with seeding returns. An item's kind
// is that of its file name, so the names are counted and no file is read.
Result<int> count_items_of_kind(const fs::path& library, ItemKind kind, bool seed_if_empty = true) {
  VORN_TRY(ensure_vorn_dir(library));
  std::vector<fs::path> files;
  VORN_TRY(collect_item_files(library, files));
  bool any = false;
  int count = 0;
  for (const fs::path& file : files) {
    const auto file_kind = item_kind_from_file_name(file);
    if (!file_kind) continue;
    any = true;
    count += *file_kind == kind ? 1 : 0;
  }
  if (seed_if_empty && !any) {
    VORN_TRY(seed_library(library));
    return count_items_of_kind(library, kind, false);
  }
  return count;
}

// Tries the default name with first_number and counts up to the first free one. From 3, with 3 and
// 4 taken, the item gets 5; gaps below first_number are not filled. Forms, workbooks and folders
// are refused before a name is built.
Result<fs::path> create_numbered_item(const fs::path& library, const fs::path& folder,
                                      ItemKind kind, int first_number) {
  if (kind == ItemKind::kForm) {
    return make_error("Forms are workbook-only; create them inside an open workbook.");
  }
  if (kind == ItemKind::kWorkbook) {
    return make_error("Workbooks cannot be created via this command; use vorn_create_workbook.");
  }
  if (kind == ItemKind::kFolder) {
    return make_error("Folders cannot be created via this command; use vorn_create_folder.");
  }
  const auto descriptor = item_kind_descriptor(kind);
  int n = first_number;
  std::string title = fmt::format("{} {}", descriptor->default_name, n);
  fs::path file = item_file_path(folder, kind, title);
  while (entry_exists(file)) {
    ++n;
    title = fmt::format("{} {}", descriptor->default_name, n);
    file = item_file_path(folder, kind, title);
  }
  const DocumentPayload content = default_item_payload(kind, title);
  if (kind == ItemKind::kNote) {
    VORN_TRY(documents_detail::write_library_file(library, file, content.markdown));
  } else {
    VORN_TRY(write_list_file(library, file, content));
  }
  return file;
}

}  // namespace

Result<LibraryItem> vorn_create_item(const std::string& library_path, const std::string& kind) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  auto parsed = parse_item_kind(kind);
  if (!parsed) return std::move(parsed).error();
  VORN_TRY(ensure_vorn_dir(*library));
  // Counting also seeds an empty library, so a first create there leaves the starter note and list
  // beside the new item.
  auto count = count_items_of_kind(*library, *parsed);
  if (!count) return std::move(count).error();
  // With five notes the numbering begins at 5 and steps past taken names. The count covers
  // subfolders too, while the new file goes to the top level. Zero is raised to 1 so that no item
  // is numbered 0.
  auto file = create_numbered_item(*library, *library, *parsed, *count == 0 ? 1 : *count);
  if (!file) return std::move(file).error();
  auto record = load_item_record(*library, *file);
  if (!record) return make_error("Failed to load created document");
  return std::move(*record);
}

Result<LibraryItem> vorn_create_item_in_folder(const std::string& library_path,
                                               const std::string& kind,
                                               const std::string& folder_path) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  auto parsed = parse_item_kind(kind);
  if (!parsed) return std::move(parsed).error();
  VORN_TRY(ensure_vorn_dir(*library));
  fs::path folder = *library;
  if (!folder_path.empty()) {
    auto resolved = resolve_folder_path(*library, folder_path);
    if (!resolved) return std::move(resolved).error();
    folder = std::move(*resolved);
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return make_error(fs_error_text(ec));
  // Starts at 1 and looks only at the target folder, so free numbers are filled in, and nothing is
  // counted or seeded, unlike in vorn_create_item.
  auto file = create_numbered_item(*library, folder, *parsed, 1);
  if (!file) return std::move(file).error();
  auto record = load_item_record(*library, *file);
  if (!record) return make_error("Failed to load created document");
  return std::move(*record);
}

// A list file that holds something unreadable is never replaced by a save that may have
// started from the empty fallback shown for it: the save fails with the reader's message.
Status check_list_file_readable(const fs::path& file) {
  if (!entry_exists(file)) return {};
  auto text = read_file(file);
  if (!text) return std::move(text).error();
  // Like a missing file, one with nothing but blanks has no rows to lose, so the save may go ahead
  // without parsing it.
  if (text->find_first_not_of(" \t\r\n") == std::string::npos) return {};
  auto parsed = parse_list_table(*text);
  if (!parsed) return std::move(parsed).error();
  return {};
}

// The kind comes from the file name, not from the payload. A name without a kind matches none of
// the three comparisons and ends at the last error.
Status vorn_update_document(const std::string& library_path, const std::string& id,
                            const DocumentPayload& document) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  auto file = resolve_item_path(*library, id);
  if (!file) return std::move(file).error();
  const auto kind = item_kind_from_file_name(*file);
  if (kind == ItemKind::kNote) {
    VORN_TRY(documents_detail::write_library_file(*library, *file, document.markdown));
    if (file->has_stem() && file->has_parent_path()) {
      // Runs after the write, so a failed save leaves the asset folder alone, and it is given the
      // new text rather than the old.
      sweep_note_assets(library_note_asset_folder(*file), document.markdown);
    }
    return {};
  }
  if (kind == ItemKind::kList) {
    VORN_TRY(check_list_file_readable(*file));
    return write_list_file(*library, *file, document);
  }
  if (kind == ItemKind::kWorkbook) {
    return make_error("Workbooks cannot be updated via this command; use vorn_save_workbook.");
  }
  return make_error("Unsupported file type");
}

// Passes changed content to submit and does not write the file itself. The result is empty when
// the times match or the name makes no item, and otherwise the new time, which a caller can pass
// as known_mtime next time.
Result<std::optional<std::string>> vorn_check_document_for_external_changes(
    const SubmitDocumentUpdateFn& submit, const std::string& library_path,
    const std::string& library_id, const std::string& id, const std::string& known_mtime) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  auto file = resolve_item_path(*library, id);
  if (!file) return std::move(file).error();
  // Taken before the content is read: if the file changes in between, the older time is returned
  // and the next check sees a difference again. The other order could hide that change.
  std::string mtime = vorn_get_file_mtime(file->string());
  // Compared for equality, not for being newer, so a file put back with an older time counts as
  // changed too.
  if (mtime == known_mtime) return std::optional<std::string>();
  auto record = load_item_record(*library, *file);
  if (!record) return std::optional<std::string>();
  // A list that exists but does not parse is shown as an empty fallback; filing that would
  // propose deleting every row, so the check reports the reader's message instead.
  if (record->kind == ItemKind::kList) VORN_TRY(check_list_file_readable(*file));
  // A failed submission returns its error and no new time, so a caller that keeps its known_mtime
  // meets the same change at the next check.
  VORN_TRY(
      submit(library_path, library_id, id, record->document, std::string(kLocalExternalSource)));
  return std::optional<std::string>(std::move(mtime));
}

}  // namespace vorn
