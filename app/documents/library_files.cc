// Files of the hidden .vorn folder: list sidecars (schema and views) and the library-wide
// metadata files (task index, task lists, workflow lists, option sets, participants).
#include <system_error>

#include "app/documents/documents.h"
#include "app/documents/internal.h"

namespace vorn {
namespace fs = std::filesystem;
using documents_detail::fs_error_text;
using documents_detail::metadata_readable;

namespace {

// Reads from the handle that open_file_within returned instead of opening the path a second time,
// so the file that was checked against the base is the one whose text comes back.
Result<std::string> read_file_within(const fs::path& base, const fs::path& path) {
  auto file = open_file_within(base, path);
  if (!file) return std::move(file).error();
  return read_open_file(file->get());
}

// Gives null for a reader other than kOutsideCaller, which makes read_json_file use plain
// read_file. The pointer refers to the caller's own path, so `library` must stay alive until the
// read is done.
const fs::path* within_for(ReadFor reader, const fs::path& library) {
  return reader == ReadFor::kOutsideCaller ? &library : nullptr;
}

// Reads and parses a JSON file; none when it is missing. With `within`, the file must lie inside
// that folder.
template <class J, class Parse>
Result<std::optional<J>> read_json_file(const fs::path& path, Parse parse,
                                        const fs::path* within = nullptr) {
  // A file that fails this test is a success with no value; after it, a failed read or parse is an
  // error. Callers can so tell an absent file from a broken one.
  if (!metadata_readable(path)) return std::optional<J>();
  auto text = within ? read_file_within(*within, path) : read_file(path);
  if (!text) return std::move(text).error();
  auto value = parse(*text);
  if (!value) return std::move(value).error();
  return std::optional<J>(std::move(*value));
}

// Views are parsed into Json here, while the schema and the library-wide files go into
// OrderedJson, which keeps the keys in file order.
Result<std::optional<Json>> read_plain_json(const fs::path& path,
                                            const fs::path* within = nullptr) {
  return read_json_file<Json>(
      path, [](std::string_view t) { return parse_json(t); }, within);
}

// An absent file comes back as a default OrderedJson, which is JSON null, so a caller cannot tell
// it from a file that holds just `null`.
Result<OrderedJson> read_library_json(const std::string& library_path, const char* file_name) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  auto value = read_json_file<OrderedJson>(
      *library / ".vorn" / file_name, [](std::string_view t) { return parse_ordered_json(t); });
  if (!value) return std::move(value).error();
  return value->value_or(OrderedJson());
}

// Writes a whole file of the library's .vorn folder, creating the folders first.
Status write_in_vorn_dir(const fs::path& library, const fs::path& path, std::string_view text) {
  // The folders must exist before the write, since a new library may have no .vorn yet. If they
  // cannot be made, the error is returned and the file is not touched.
  VORN_TRY(ensure_vorn_dir(library));
  return documents_detail::write_library_file(library, path, text);
}

Status write_library_json(const std::string& library_path, const char* file_name,
                          const OrderedJson& value) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  return write_in_vorn_dir(*library, *library / ".vorn" / file_name, to_pretty(value));
}

// A document need not have a sidecar, so renaming an absent one succeeds and does nothing.
Status rename_sidecar(const fs::path& from, const fs::path& to) {
  if (!metadata_readable(from)) return {};
  return rename_with_retry(from, to);
}

Status delete_sidecar(const fs::path& path) {
  if (!metadata_readable(path)) return {};
  std::error_code ec;
  // If the file vanished after the check above, remove returns false and leaves ec clear, so that
  // too ends as success. Only a real file-system error reaches the caller.
  fs::remove(path, ec);
  if (ec) return make_error(fs_error_text(ec));
  return {};
}

}  // namespace

// ---- Sidecars -------------------------------------------------------------------------------

Result<std::optional<OrderedJson>> read_schema_sidecar(const fs::path& library,
                                                       const std::string& document_name,
                                                       ReadFor reader) {
  auto value = read_json_file<OrderedJson>(
      schema_sidecar_path(library, document_name),
      [](std::string_view t) { return parse_ordered_json(t); }, within_for(reader, library));
  // An error and an empty result go back as they are; only a schema that is present is put into
  // canonical form.
  if (!value || !value->has_value()) return value;
  return std::optional<OrderedJson>(canonical_schema(**value));
}

// Adds the library path check to read_schema_sidecar and turns "no schema" into JSON null.
Result<OrderedJson> vorn_read_schema(const std::string& library_path,
                                     const std::string& document_name) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  auto value = read_schema_sidecar(*library, document_name);
  if (!value) return std::move(value).error();
  return value->value_or(OrderedJson());
}

// The schema is made canonical before it is stored, and again on reading, so a sidecar that was
// edited by other means still reaches callers in canonical form.
Status vorn_write_schema(const std::string& library_path, const std::string& document_name,
                         const OrderedJson& schema) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  return write_in_vorn_dir(*library, schema_sidecar_path(*library, document_name),
                           to_pretty(canonical_schema(schema)));
}

// Moves only the schema. Views have their own rename with its own result, so renaming a document
// with both sidecars takes both calls.
Status vorn_rename_schema(const std::string& library_path, const std::string& old_name,
                          const std::string& new_name) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  return rename_sidecar(schema_sidecar_path(*library, old_name),
                        schema_sidecar_path(*library, new_name));
}

Status vorn_delete_schema(const std::string& library_path, const std::string& document_name) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  return delete_sidecar(schema_sidecar_path(*library, document_name));
}

// Unlike read_schema_sidecar, this folds a missing file into JSON null itself, and the views come
// back as parsed, with no canonical form applied.
Result<Json> read_views_sidecar(const fs::path& library, const std::string& document_name,
                                ReadFor reader) {
  auto value =
      read_plain_json(views_sidecar_path(library, document_name), within_for(reader, library));
  if (!value) return std::move(value).error();
  return value->value_or(Json());
}

Result<Json> vorn_read_views(const std::string& library_path, const std::string& document_name) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  return read_views_sidecar(*library, document_name);
}

// Replaces the stored views as a whole; nothing is merged with the file on disk.
Status vorn_write_views(const std::string& library_path, const std::string& document_name,
                        const Json& views) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  return write_in_vorn_dir(*library, views_sidecar_path(*library, document_name), to_pretty(views));
}

Status vorn_rename_views(const std::string& library_path, const std::string& old_name,
                         const std::string& new_name) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  return rename_sidecar(views_sidecar_path(*library, old_name),
                        views_sidecar_path(*library, new_name));
}

// A second call finds no file and succeeds as well. The document and its schema are not touched.
Status vorn_delete_views(const std::string& library_path, const std::string& document_name) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  return delete_sidecar(views_sidecar_path(*library, document_name));
}

// ---- Metadata files -------------------------------------------------------------------------

Result<OrderedJson> vorn_read_task_index(const std::string& library_path) {
  return read_library_json(library_path, "taskindex.json");
}
// The value given replaces the whole file, so a caller that changes one entry must read the full
// value, change it and write all of it back. The same goes for the task lists and workflow lists
// below.
Status vorn_write_task_index(const std::string& library_path, const OrderedJson& index) {
  return write_library_json(library_path, "taskindex.json", index);
}
Result<OrderedJson> vorn_read_task_lists(const std::string& library_path) {
  return read_library_json(library_path, "tasklists.json");
}
Status vorn_write_task_lists(const std::string& library_path, const OrderedJson& registry) {
  return write_library_json(library_path, "tasklists.json", registry);
}
Result<OrderedJson> vorn_read_workflow_lists(const std::string& library_path) {
  return read_library_json(library_path, "workflowlists.json");
}
Status vorn_write_workflow_lists(const std::string& library_path, const OrderedJson& index) {
  return write_library_json(library_path, "workflowlists.json", index);
}

// Option sets are passed on as raw text and not parsed here. A missing file gives no value, which
// differs from an empty file, whose result is an empty string.
Result<std::optional<std::string>> vorn_read_option_sets(const std::string& library_path) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  const fs::path path = *library / ".vorn" / "optionsets.json";
  if (!metadata_readable(path)) return std::optional<std::string>();
  auto text = read_file(path);
  if (!text) return std::move(text).error();
  return std::optional<std::string>(std::move(*text));
}

Status vorn_write_option_sets(const std::string& library_path, const std::string& data) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  return write_in_vorn_dir(*library, *library / ".vorn" / "optionsets.json", data);
}

Result<std::string> vorn_read_participants(const std::string& library_path) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  const fs::path path = *library / ".vorn" / "participants.json";
  if (!metadata_readable(path)) {
    // The default is stored before it is returned, so later reads find the same text on disk. If
    // storing fails, the caller gets that error and not the default.
    VORN_TRY(write_in_vorn_dir(*library, path, kDefaultParticipantsText));
    return std::string(kDefaultParticipantsText);
  }
  return read_file(path);
}

Status vorn_write_participants(const std::string& library_path, const std::string& data) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  return write_in_vorn_dir(*library, *library / ".vorn" / "participants.json", data);
}

// The lenient counterpart of vorn_read_participants: a missing, unreadable or unparsable file
// gives an empty list, and no default file is created. Use the other function where a failure must
// be told from an empty list.
std::vector<Participant> read_library_participants(const fs::path& library) {
  auto text = read_file(library / ".vorn" / "participants.json");
  if (!text) return {};
  auto file = parse_record<ParticipantsFile>(*text);
  if (!file) return {};
  return std::move(file->participants);
}

// Also creates the library folder itself when it is missing. Repeating the call is harmless, since
// existing folders are left as they are.
Status vorn_ensure_workspace(const std::string& library_path) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  return ensure_vorn_dir(*library);
}

// Returns an error only for an empty path. A path that is missing, is no directory or cannot be
// examined gives false, because ec is not looked at.
Result<bool> vorn_workspace_exists(const std::string& library_path) {
  auto library = require_library_path(library_path);
  if (!library) return std::move(library).error();
  std::error_code ec;
  const bool exists = fs::is_directory(*library, ec);
  // Checking for a library also clears its old temp files. The count is dropped, so the outcome of
  // the sweep does not affect the answer.
  if (exists) sweep_stale_temp_files(*library, std::chrono::system_clock::now());
  return exists;
}

namespace {

// The name must be longer than the suffix: "Plan.vorn.tmp" has 13 characters and its last 9 match,
// while a bare ".vorn.tmp" does not pass this test. The length check also keeps the subtraction
// from wrapping around.
bool is_own_temp_name(std::string_view name) {
  static constexpr std::string_view kWorkbookTemp = ".vorn.tmp";
  return is_atomic_temp_name(name) ||
         (name.size() > kWorkbookTemp.size() &&
          name.substr(name.size() - kWorkbookTemp.size()) == kWorkbookTemp);
}

}  // namespace

// Age is what protects a write still under way: its temp file is newer than the cutoff and is
// kept.
std::size_t sweep_stale_temp_files(const fs::path& library,
                                   std::chrono::system_clock::time_point now) {
  const auto cutoff = now - kStaleTempFileAge;
  std::size_t removed = 0;
  std::error_code ec;
  // Subfolders are walked too, but links to directories are not followed, so the sweep stays
  // inside the library's own tree. An error in the walk itself ends the loop, and what was removed
  // by then stays counted.
  fs::recursive_directory_iterator it(library, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    // A separate code per entry, because the loop stops on ec and one bad entry must not end the
    // walk.
    std::error_code e2;
    // is_regular_file follows links, so links need their own test; a link named like a temp file
    // is left alone.
    if (!entry.is_regular_file(e2) || entry.is_symlink(e2)) continue;
    if (!is_own_temp_name(entry.path().filename().string())) continue;
    const auto written = entry.last_write_time(e2);
    // A file whose time cannot be read is kept. File times run on file_clock and are converted
    // before comparing; a file written exactly at the cutoff is already old enough to go.
    if (e2 || std::chrono::file_clock::to_sys(written) > cutoff) continue;
    // Counts only files this call deleted, since remove returns false when the file is already
    // gone.
    if (fs::remove(entry.path(), e2) && !e2) ++removed;
  }
  return removed;
}

}  // namespace vorn
