// Reads of closed workbook files and row comments for the external HTTP interface.
#include <ctime>
#include <set>

#include "app/workbook/internal.h"
#include "app/workbook/workbook.h"
#include "fmt/format.h"

namespace vorn::workbook {

namespace {

// Answers reads from a workbook file by unpacking just the needed entries into a temporary folder
// and running the folder-based loaders on it. Adding a row comment also ends in one folder-level
// step: it works on the session folder when the workbook is open, and otherwise on a temporary
// copy that is packed again and swapped in if the file has not changed since it was read. That
// path takes the file lock before the shared comment lock and holds both until the comment is
// written.
constexpr const char* kNotAWorkbook = "Not an Vorn workbook";

// Returns a copy of the manifest entry, so the result outlives the manifest read here. A folder
// without a manifest and an unknown id give different errors.
Result<DocumentEntry> find_document(const fs::path& folder, const std::string& doc_id) {
  auto manifest = vorn_read_manifest(folder.string());
  if (!manifest) return std::move(manifest).error();
  if (!manifest->has_value()) return make_error(kNotAWorkbook);
  for (const auto& e : (*manifest)->documents) {
    if (e.id == doc_id) return e;
  }
  return make_error(fmt::format("Document {} not found in this workbook", doc_id));
}

// Ids that name no document folder of a workbook.
bool names_no_folder(const std::string& doc_id) {
  return doc_id.empty() || doc_id == "." || doc_id == ".." ||
         doc_id.find_first_of("/\\:") != std::string::npos ||
         doc_id.find('\0') != std::string::npos;
}

}  // namespace

// Formats a UTC time with the fraction cut to what is needed: 120 ms gives ".12" and a whole
// second gives no fraction at all.
std::string comment_created_at(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto ms_total = duration_cast<milliseconds>(now.time_since_epoch()).count();
  std::int64_t secs = ms_total / 1000;
  std::int64_t ms = ms_total % 1000;
  // Division truncates toward zero, so times before 1970 leave a negative remainder. For -1500 ms,
  // secs is -1 and ms is -500; the shift makes them -2 and 500, which is the same instant with a
  // fraction that can be printed.
  if (ms < 0) {
    ms += 1000;
    secs -= 1;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  // Years outside 0 to 9999 do not fit the four-digit field, so they fall back to plain seconds.
  if (!gmtime_r(&t, &tm) || tm.tm_year + 1900 < 0 || tm.tm_year + 1900 > 9999) {
    return unix_time_secs_string(now);
  }
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (ms != 0) {
    // Padding comes first, so 5 ms becomes "005" and not "5". Stripping zeros cannot empty the
    // string, because ms is not zero here.
    std::string frac = fmt::format("{:03}", ms);
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  return out + "Z";
}

// The shape of a document that has no comments yet. The guarded comment write compares against it
// when no file is stored, so a change here also changes what counts as unchanged there.
Json new_comments_document(const std::string& doc_id) {
  return Json{{"comments", Json::array()}, {"documentId", doc_id}, {"version", 1}};
}

namespace {

// The workbook file's entries at `only` unpacked (without a password) into a new temporary
// folder; the reads below inflate no more of an archive than they answer from.
Result<platform::TempDir> extract_entries_to_temp(const fs::path& path,
                                                  const EntrySelection& only) {
  auto bytes = read_file(path);
  if (!bytes) return std::move(bytes).error();
  auto dir = platform::make_temp_dir();
  if (!dir) return std::move(dir).error();
  platform::TempDir holder = std::move(*dir);
  VORN_TRY(extract_zip_entries(*bytes, std::nullopt, holder.path(), only));
  return holder;
}

// The value of one JSON file of a document, read from the workbook file alone.
template <class J, class Read>
Result<J> read_closed_part(const fs::path& path, const std::string& doc_id, const char* file,
                           Read read) {
  // Such an id gives null, the same answer as for a part that is not there, and the workbook file
  // is not even opened.
  if (names_no_folder(doc_id)) return J(nullptr);
  const std::string entry = doc_id + "/" + file;
  auto dir = extract_entries_to_temp(path, std::set<std::string>{entry});
  if (!dir) return std::move(dir).error();
  auto value = read(dir->path() / entry);
  if (!value) return std::move(value).error();
  // The reader returns an empty optional when the entry was not unpacked, and this turns it into
  // JSON null.
  return value->has_value() ? std::move(**value) : J(nullptr);
}

}  // namespace

Result<platform::TempDir> extract_workbook_file_to_temp(const fs::path& path) {
  return extract_entries_to_temp(path, std::nullopt);
}

// The kind, and with it the content file's name, is known only once the manifest is read, so both
// candidates are unpacked in one pass.
Result<DocumentPayload> read_closed_workbook_document(const WorkbookEnv& env, const fs::path& path,
                                                      const std::string& doc_id) {
  // Ids that name no plain folder are refused by the loading below, whatever is unpacked.
  const std::set<std::string> only{".vorn/manifest.json", doc_id + "/content.md",
                                   doc_id + "/content.json"};
  auto dir = extract_entries_to_temp(path, only);
  if (!dir) return std::move(dir).error();
  auto entry = find_document(dir->path(), doc_id);
  if (!entry) return std::move(entry).error();
  return load_workbook_document_payload(env, dir->path(), *entry);
}

Result<OrderedJson> read_closed_workbook_schema(const fs::path& path, const std::string& doc_id) {
  return read_closed_part<OrderedJson>(path, doc_id, "schema.json",
                                       read_workbook_ordered_json_part);
}

Result<Json> read_closed_workbook_views(const fs::path& path, const std::string& doc_id) {
  return read_closed_part<Json>(path, doc_id, "views.json", read_workbook_json_part);
}

// Checks that the target row exists before touching the comments, so a failed call leaves the
// folder as it was. The caller must hold workbook_comment_lock(), since this reads the comments,
// appends and writes them back.
Status append_row_comment_in_folder(const WorkbookEnv& env, const fs::path& folder,
                                    const std::string& doc_id, const std::string& row_id,
                                    const Json& comment) {
  auto entry = find_document(folder, doc_id);
  if (!entry) return std::move(entry).error();
  if (entry->kind != "list") return make_error("Row comments are only supported on lists");
  auto payload = load_workbook_document_payload(env, folder, *entry);
  if (!payload) return std::move(payload).error();
  bool found = false;
  for (const Json& row : payload->rows) {
    auto it = row.find("id");
    if (it != row.end() && it->is_string() && it->get_ref<const std::string&>() == row_id) {
      found = true;
      break;
    }
  }
  if (!found) return make_error(fmt::format("Row {} not found in this list", row_id));
  auto current = vorn_read_workbook_comments(folder.string(), doc_id);
  if (!current) return std::move(current).error();
  // With no stored object, usually because no comment was made yet, a fresh document is started.
  // An existing object keeps its other members.
  Json document = current->is_object() ? std::move(*current) : new_comments_document(doc_id);
  if (!document.contains("comments") || !document["comments"].is_array()) {
    document["comments"] = Json::array();
  }
  document["comments"].push_back(comment);
  return write_workbook_comments_unlocked(env, folder.string(), doc_id, document);
}

Result<RowCommentResult> add_workbook_row_comment(const WorkbookEnv& env, const fs::path& path,
                                                  const std::string& doc_id,
                                                  const std::string& row_id,
                                                  const std::string& author,
                                                  const std::string& content) {
  // The file's lock first: an open, save or encryption of this workbook finishes before the
  // comment looks for a session, so the comment lands in the session or in the file they leave.
  WorkbookFileLock file_lock(path);
  std::lock_guard lock(workbook_comment_lock());
  // Built once before any attempt, so a retry writes the same id and creation time.
  Json comment = {{"author", author},
                  {"content", content},
                  {"createdAt", comment_created_at(std::chrono::system_clock::now())},
                  {"id", random_id(8)},
                  {"replies", Json::array()},
                  {"targetId", row_id}};
  // An open workbook is changed in its session folder alone; the returned folder tells the caller
  // which session that was.
  if (auto session = find_session_for_workbook(path.string())) {
    VORN_TRY(append_row_comment_in_folder(env, *session, doc_id, row_id, comment));
    return RowCommentResult{std::move(comment), *session};
  }
  // Each attempt starts again from the file's current bytes in a new temporary folder, so a change
  // saved by another program in between is kept and the comment is added on top of it.
  for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return make_error("Workbook not found");
    auto bytes = FileBytes::read(path);
    if (!bytes) return std::move(bytes).error();
    auto dir = platform::make_temp_dir();
    if (!dir) return std::move(dir).error();
    // Every entry is unpacked here, unlike in the reads above, because the whole archive is
    // rebuilt from this folder and an entry left out would be lost.
    VORN_TRY(extract_zip_entries(bytes->view(), std::nullopt, dir->path()));
    VORN_TRY(append_row_comment_in_folder(env, dir->path(), doc_id, row_id, comment));
    auto packed = pack_session_folder(dir->path(), std::nullopt);
    if (!packed) return std::move(packed).error();
    // The stamp taken with the bytes decides: a false result means the file changed meanwhile and
    // leads to another attempt, while an error ends the call.
    auto replaced = replace_workbook_file_if_unchanged(path, *packed, bytes->stamp());
    if (!replaced) return std::move(replaced).error();
    if (*replaced) return RowCommentResult{std::move(comment), std::nullopt};
  }
  return make_error(kWorkbookKeptChanging);
}

}  // namespace vorn::workbook
