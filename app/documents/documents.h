// Library documents on disk: the folder tree of notes, lists, workbook files and folders of a
// library, list sidecars and library metadata files in its hidden .vorn folder, note attachments
// and their sweep, plain files and directories, and the external-change check of a document.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/opener.h"
#include "app/platform/trash.h"
#include "core/core.h"
#include "core/json.h"
#include "core/result.h"

namespace vorn {

// ---- Layout, paths and item kinds -----------------------------------------------------------

// The library folder's path; the empty text is refused with "Library path is required".
Result<std::filesystem::path> require_library_path(const std::string& library_path);
// Creates the library folder and its .vorn folder with all missing parents.
Status ensure_vorn_dir(const std::filesystem::path& library);
// The same before a listing, which only reads: a library folder that exists but cannot be
// written (a read-only file system, no permission) is listed without its .vorn folder.
Status ensure_vorn_dir_for_listing(const std::filesystem::path& library);
// The file of an item id; absolute, rooted, drive-prefixed ids, ids with NUL and ".." parts ("\"
// also separating) are refused with "Invalid file path".
Result<std::filesystem::path> resolve_item_path(const std::filesystem::path& library,
                                                const std::string& id);
// The same refusals with "Invalid folder path"; the empty text is refused too.
Result<std::filesystem::path> resolve_folder_path(const std::filesystem::path& library,
                                                  const std::string& folder_path);
// The kind of a file by its name alone (case-sensitive); none when it is not an item.
std::optional<ItemKind> item_kind_from_file_name(const std::filesystem::path& path);
// "note", "list", "form", "workbook" or "folder"; anything else: "Unsupported item kind".
Result<ItemKind> parse_item_kind(const std::string& kind);

struct ItemKindDescriptor {
  std::string_view extension;
  std::string_view content_file_name;
  std::string_view default_name;
};
// Every kind but folder has a descriptor.
std::optional<ItemKindDescriptor> item_kind_descriptor(ItemKind kind);
// <folder>/<safe title>.<extension>. The kind must have a descriptor.
std::filesystem::path item_file_path(const std::filesystem::path& folder, ItemKind kind,
                                     const std::string& title);
// The file's path relative to the library, "/" between the parts; "" when it is not beneath
// the library or not valid UTF-8.
std::string relative_item_id(const std::filesystem::path& library,
                             const std::filesystem::path& file);
std::filesystem::path schema_sidecar_path(const std::filesystem::path& library,
                                          const std::string& document_name);
std::filesystem::path views_sidecar_path(const std::filesystem::path& library,
                                         const std::string& document_name);

DocumentPayload default_note_payload(const std::string& title);
DocumentPayload default_list_payload(const std::string& title);
DocumentPayload empty_document_payload();
// The default content of a kind for a title (folders: the empty content).
DocumentPayload default_item_payload(ItemKind kind, const std::string& title);

// ---- Item records, listing and seeding ------------------------------------------------------

// Modification time of `path` as decimal whole seconds since 1970; the current time when the
// metadata cannot be read or lies before 1970. Never fails.
std::string vorn_get_file_mtime(const std::string& path);
// The item record of one file; none when its name makes no item. Never fails.
std::optional<LibraryItem> load_item_record(const std::filesystem::path& library,
                                            const std::filesystem::path& file);
// The same with the file's content taken from `read`, asked at most once (for notes and lists).
std::optional<LibraryItem> load_item_record(const std::filesystem::path& library,
                                            const std::filesystem::path& file,
                                            const std::function<Result<std::string>()>& read);
// Appends every file beneath `folder` (hidden .vorn folders skipped, folder links followed
// once, links back to an enclosing folder skipped).
Status collect_item_files(const std::filesystem::path& folder,
                          std::vector<std::filesystem::path>& out);
// Every item of the library in lower-cased id order; seeds an empty library when asked.
Result<std::vector<LibraryItem>> list_library_items(const std::filesystem::path& library,
                                                    bool seed_if_empty);
// The text of the starter note "Welcome".
const std::string& user_guide_text();

Result<std::vector<LibraryItem>> vorn_list_items(const std::string& library_path,
                                                 std::optional<bool> seed_if_empty);

// An item without its document: what the page needs to show the library's tree.
struct ItemSummary {
  std::string id;
  std::string name;
  ItemKind kind = ItemKind::kNote;
  std::string updated_at;

  bool operator==(const ItemSummary&) const = default;
};

template <>
struct RecordTraits<ItemSummary> {
  static constexpr std::string_view name = "ItemSummary";
  static const auto& fields() {
    static const auto f = std::make_tuple(
        field("id", &ItemSummary::id), field("name", &ItemSummary::name),
        field("kind", &ItemSummary::kind), field("updatedAt", &ItemSummary::updated_at));
    return f;
  }
};

// The items that `vorn_list_items` lists (the same walk, seeding and order, the same ids, names,
// kinds and times), without reading any file.
Result<std::vector<ItemSummary>> vorn_list_item_summaries(const std::string& library_path,
                                                          std::optional<bool> seed_if_empty);
// The records of the items with these ids, in the order asked, built as the listing builds them;
// an id whose file is missing or makes no item is left out. An id that leaves the library fails
// with "Invalid file path".
Result<std::vector<LibraryItem>> vorn_read_items(const std::string& library_path,
                                                 const std::vector<std::string>& ids);
// The compact text of those records, as a reply: a long list's rows go from its file to the text
// without being built as values.
Result<std::string> vorn_read_items_text(const std::string& library_path,
                                         const std::vector<std::string>& ids);

// ---- Creating and updating; external-change check -------------------------------------------

Result<LibraryItem> vorn_create_item(const std::string& library_path, const std::string& kind);
Result<LibraryItem> vorn_create_item_in_folder(const std::string& library_path,
                                               const std::string& kind,
                                               const std::string& folder_path);
Status vorn_update_document(const std::string& library_path, const std::string& id,
                            const DocumentPayload& document);

// Passes when the list file is missing, blank or parses; a list that exists but cannot be read
// or parsed fails with the reader's text. Saves and outside-change filings check this so that
// the empty fallback shown for a damaged list never replaces it or proposes deleting its rows.
Status check_list_file_readable(const std::filesystem::path& file);

// The review queue's submission (library path, library id, item id, document, source); the
// caller binds the application handle that the submission emits its event through.
using SubmitDocumentUpdateFn = std::function<Status(
    const std::string& library_path, const std::string& library_id, const std::string& id,
    const DocumentPayload& document, const std::string& source)>;

// The source under which outside changes of a library file are filed.
inline constexpr std::string_view kLocalExternalSource = "local-external";

// The new modification-time text when an outside change was filed for review, else none.
Result<std::optional<std::string>> vorn_check_document_for_external_changes(
    const SubmitDocumentUpdateFn& submit, const std::string& library_path,
    const std::string& library_id, const std::string& id, const std::string& known_mtime);

// ---- Copy, move, rename, delete, reveal -----------------------------------------------------

// Moves one path to the trash; tests pass a fake.
using TrashFn = std::function<Status(const std::filesystem::path&)>;
// Shows one path selected in the file manager; tests pass a fake.
using RevealFn = std::function<Status(const std::filesystem::path&)>;

Result<LibraryItem> vorn_copy_item(const std::string& library_path, const std::string& id,
                                   const std::string& target_folder);
Result<std::string> vorn_move_item(const std::string& library_path, const std::string& id,
                                   const std::string& target_folder);
Status vorn_rename_item(const std::string& library_path, const std::string& id,
                        const std::string& new_name);
Status vorn_delete_item(const std::string& library_path, const std::string& id,
                        const TrashFn& trash = platform::move_to_trash);
Status vorn_reveal_item(const std::string& library_path, const std::string& id,
                        const RevealFn& reveal = platform::reveal_in_file_manager);

// ---- Library folders ------------------------------------------------------------------------

// Appends the ids of every folder beneath `dir` (depth first; links listed, not entered).
Status collect_folder_tree(const std::filesystem::path& dir, const std::filesystem::path& library,
                           std::vector<std::string>& out);
Result<std::vector<std::string>> vorn_list_folders(const std::string& library_path);
Result<FolderContents> vorn_list_folder_contents(const std::string& library_path,
                                                 const std::string& folder_path);
Result<FolderChildCounts> vorn_count_folder_children(const std::string& library_path,
                                                     const std::string& folder_path);
Status vorn_create_folder(const std::string& library_path, const std::string& folder_path);
Result<std::string> vorn_move_folder(const std::string& library_path,
                                     const std::string& folder_path,
                                     const std::string& target_parent);
Result<std::string> vorn_rename_folder(const std::string& library_path,
                                       const std::string& old_folder_path,
                                       const std::string& new_name);
Status vorn_delete_folder(const std::string& library_path, const std::string& folder_path,
                          const TrashFn& trash = platform::move_to_trash);

// ---- List sidecars --------------------------------------------------------------------------
// Schemas keep the member order of every "properties" object (the column order); every other
// object is written with its keys in byte order.

// Whom a read serves. For a caller outside the program (the HTTP interface, and through it the
// connector) a sidecar must lie inside the library once its links are followed and be a regular
// file (open_file_within), else the read is refused with "Invalid file path".
enum class ReadFor { kProgram, kOutsideCaller };

Result<std::optional<OrderedJson>> read_schema_sidecar(const std::filesystem::path& library,
                                                       const std::string& document_name,
                                                       ReadFor reader = ReadFor::kProgram);
// Null when the sidecar is missing.
Result<Json> read_views_sidecar(const std::filesystem::path& library,
                                const std::string& document_name,
                                ReadFor reader = ReadFor::kProgram);
// Null when the sidecar is missing.
Result<OrderedJson> vorn_read_schema(const std::string& library_path,
                                     const std::string& document_name);
Status vorn_write_schema(const std::string& library_path, const std::string& document_name,
                         const OrderedJson& schema);
Status vorn_rename_schema(const std::string& library_path, const std::string& old_name,
                          const std::string& new_name);
Status vorn_delete_schema(const std::string& library_path, const std::string& document_name);

Result<Json> vorn_read_views(const std::string& library_path, const std::string& document_name);
Status vorn_write_views(const std::string& library_path, const std::string& document_name,
                        const Json& views);
Status vorn_rename_views(const std::string& library_path, const std::string& old_name,
                         const std::string& new_name);
Status vorn_delete_views(const std::string& library_path, const std::string& document_name);

// ---- Library metadata files -----------------------------------------------------------------

// Reads answer null when the file is missing. Members keep the order the page gave them: an
// index entry's keys are listed in a fixed order.
Result<OrderedJson> vorn_read_task_index(const std::string& library_path);
Status vorn_write_task_index(const std::string& library_path, const OrderedJson& index);
Result<OrderedJson> vorn_read_task_lists(const std::string& library_path);
Status vorn_write_task_lists(const std::string& library_path, const OrderedJson& registry);
Result<OrderedJson> vorn_read_workflow_lists(const std::string& library_path);
Status vorn_write_workflow_lists(const std::string& library_path, const OrderedJson& index);
Result<std::optional<std::string>> vorn_read_option_sets(const std::string& library_path);
Status vorn_write_option_sets(const std::string& library_path, const std::string& data);
// Creates participants.json with the default text when it is missing.
Result<std::string> vorn_read_participants(const std::string& library_path);
Status vorn_write_participants(const std::string& library_path, const std::string& data);
// The library's participants; the empty list when the file is missing or does not parse.
std::vector<Participant> read_library_participants(const std::filesystem::path& library);
Status vorn_ensure_workspace(const std::string& library_path);
// Whether the library folder exists. The page asks this when it opens a library, and the
// program's own temporary files left in it by writes that never finished are removed then
// (sweep_stale_temp_files).
Result<bool> vorn_workspace_exists(const std::string& library_path);

// Temporary files of the program's writes that are older than this are left-overs.
inline constexpr std::chrono::hours kStaleTempFileAge{24};
// Removes, anywhere below `library` (links not followed), the temporary files of atomic writes
// (".<name>.tmp-XXXXXX") and of workbook saves ("<name>.vorn.tmp") last modified before
// `now` - kStaleTempFileAge; answers how many went.
std::size_t sweep_stale_temp_files(const std::filesystem::path& library,
                                   std::chrono::system_clock::time_point now);

inline constexpr std::string_view kDefaultParticipantsText = R"({"version":1,"participants":[]})";

// ---- Plain files and directories ------------------------------------------------------------

Result<std::string> vorn_read_text_file(const std::string& path);
Result<std::vector<std::uint8_t>> vorn_read_binary_file(const std::string& path);
Status vorn_write_text_file(const std::string& path, const std::string& contents);
Status vorn_write_binary_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
Status vorn_copy_file(const std::string& source, const std::string& destination);
Status vorn_ensure_directory(const std::string& path);
Result<DirectoryListing> vorn_list_directory(const std::string& path);

// ---- Note attachments -----------------------------------------------------------------------

// The title with the double quote, <>:/\|?* and control characters replaced by "_".
std::string note_asset_folder_name(std::string_view title);
// The attachment folder of a library note: <note folder>/assets/<slug of the note's stem>.
std::filesystem::path library_note_asset_folder(const std::filesystem::path& note_file);
// Every file below `folder`, ".trash" folders left out.
std::vector<std::filesystem::path> collect_asset_files(const std::filesystem::path& folder);
// Moves attachments that `markdown` no longer names into ".trash" and purges old trash
// entries. Never fails. `now_secs` is the sweep's clock (seconds since 1970).
void sweep_note_assets(const std::filesystem::path& folder, std::string_view markdown);
void sweep_note_assets(const std::filesystem::path& folder, std::string_view markdown,
                       std::uint64_t now_secs);
// `relative_path` must stay below `base_dir` ("Invalid file path" otherwise).
Status vorn_write_asset(const std::string& base_dir, const std::string& relative_path,
                        const std::vector<std::uint8_t>& bytes);
Result<std::vector<std::uint8_t>> vorn_read_asset(const std::string& base_dir,
                                                  const std::string& relative_path);

}  // namespace vorn
