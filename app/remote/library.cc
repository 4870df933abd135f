// The remote library commands: listing one folder level, notes, folders and items, the hidden
// folder's metadata files, raw bytes, and the resolution of a pasted folder URL.
#include "app/remote/internal.h"
#include "services/sharepoint/sharepoint.h"

namespace vorn::remote {

namespace {

// Keeps its trailing slash because it serves both as the folder path for create_dir and as the
// prefix of the file names in it.
constexpr std::string_view kMetadataFolder = ".vorn/";

// The result is a view into `text` and must not outlive it. A text of slashes only becomes empty,
// so "/" and "" come out the same.
std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// The name with `suffix` (given in lower case) cut off when it ends with it in any case.
std::string strip_suffix_ignore_case(const std::string& name, std::string_view suffix) {
  // The lowered copy is only for comparing; the result is cut from the original, so "Plan.MD"
  // gives "Plan" with its capital kept.
  const std::string lowered = lower_key(name);
  if (!lowered.ends_with(suffix)) return name;
  return name.size() >= suffix.size() ? name.substr(0, name.size() - suffix.size()) : std::string();
}

// Empty when the service gave no modification time; no other time is put in its place.
std::string listing_time(const storage::Metadata& meta) {
  return meta.last_modified ? storage::format_timestamp(*meta.last_modified) : std::string();
}

// Compares with kMetadataFolder less its slash, folding ASCII capitals, so ".Vorn" is hidden as
// well as ".vorn".
bool is_hidden_folder(std::string_view name) {
  if (name.size() != kMetadataFolder.size() - 1) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kMetadataFolder[i]) return false;
  }
  return true;
}

std::string default_note_text(std::string_view title) {
  return fmt::format("# {}\n\nStart writing your note here.", title);
}

// `prefix` must be given in lower case, since only the text is lowered.
bool starts_with_ignore_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && lower_key(text.substr(0, prefix.size())) == prefix;
}

// The folder link in what the user pasted: the first http or https URL in it (a link copied with
// words around it, "<...>" or a sentence), else the trimmed text as it stands.
std::string folder_link_in(std::string_view pasted) {
  const std::string_view trimmed = trim_white_space(pasted);
  std::size_t start = std::string_view::npos;
  // Tries every position from the left, so words or a bracket in front of the link are passed over
  // and the first link wins when there are several.
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    const std::string_view rest = trimmed.substr(i);
    if (starts_with_ignore_case(rest, "https://") || starts_with_ignore_case(rest, "http://")) {
      start = i;
      break;
    }
  }
  if (start == std::string_view::npos) return std::string(trimmed);
  std::size_t end = start;
  while (end < trimmed.size()) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, count as
    // at most 0x20 and end the link at its first unencoded non-ASCII letter.
    const auto c = static_cast<unsigned char>(trimmed[end]);
    if (c <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == '"' || c == '`') break;
    ++end;
  }
  std::string_view link = trimmed.substr(start, end - start);
  // Punctuation of the sentence around it, and a closing bracket it did not open.
  for (;;) {
    // One character goes per round, so mixed endings are peeled in turn: "Docs)." loses the dot
    // and then the bracket. "Docs(1)" keeps its bracket, because a '(' anywhere in the link stops
    // that cut.
    if (!link.empty() && std::string_view(".,;:!?'").find(link.back()) != std::string_view::npos) {
      link.remove_suffix(1);
    } else if (link.ends_with(')') && link.find('(') == std::string_view::npos) {
      link.remove_suffix(1);
    } else {
      break;
    }
  }
  // Any white space the text held in other scripts stays outside.
  return std::string(trim_white_space(link));
}

// Takes the last path segment and decodes it: a link ending in "/Team%20Docs/" gives "Team Docs".
// The slashes are cut first, or the segment after the last one would be empty. The fixed name is
// left for a text that is empty or holds only slashes. Decoding can yield bytes that are not
// UTF-8, hence the lossy conversion.
std::string name_from_url(std::string_view trimmed) {
  std::string_view rest = without_trailing_slashes(trimmed);
  const std::size_t slash = rest.rfind('/');
  std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  if (last.empty()) return "SharePoint Library";
  return utf8_lossy(percent_decode(last));
}

}  // namespace

std::string name_taken_text(std::string_view file_name) {
  return fmt::format("An item named \"{}\" already exists", file_name);
}

Status require_free_path(const storage::Operator& op, const std::string& path,
                         std::string_view file_name) {
  auto found = op.stat(path);
  if (found) return make_error(name_taken_text(file_name));
  // Only a definite "not found" lets the caller go on. Other failures are returned, so a service
  // that could not answer is not taken for a free name.
  if (found.error().kind() != storage::ErrorKind::kNotFound) return storage_failure(found.error());
  return {};
}

LibraryItem new_remote_item(std::string id, std::string name, ItemKind kind) {
  LibraryItem item;
  item.id = std::move(id);
  item.name = std::move(name);
  item.kind = kind;
  item.updated_at = unix_time_secs_string();
  return item;
}

Result<std::vector<LibraryItem>> vorn_remote_list_items(RemoteContext& ctx,
                                                        const std::string& app_dir,
                                                        const RemoteLibraryInfo& remote,
                                                        const std::string& path) {
  auto op = open_remote_operator(ctx, app_dir, remote);
  if (!op) return std::move(op).error();
  // Slashes come off here and exactly one goes back on for the list call: "a/b" and "a/b/" both
  // list "a/b/", while "" and "/" both list "/". The bare form is also what the entries are
  // compared with below.
  const std::string_view folder = without_trailing_slashes(path);
  auto entries = or_text(op->list(fmt::format("{}/", folder)));
  if (!entries) return std::move(entries).error();
  std::vector<LibraryItem> items;
  for (const storage::Entry& entry : *entries) {
    if (without_trailing_slashes(entry.path) == folder) continue;  // the listed folder itself
    const std::string id(without_trailing_slashes(entry.path));
    const std::string name(without_trailing_slashes(storage::base_name(entry.path)));
    LibraryItem item;
    item.updated_at = listing_time(entry.metadata);
    if (entry.metadata.is_dir()) {
      // Applies at whichever level is listed, not just in the library's root.
      if (is_hidden_folder(name)) continue;
      item.id = id;
      item.name = name;
      item.kind = ItemKind::kFolder;
    } else {
      const std::string lowered = lower_key(name);
      // Files with neither ending are left out of the listing. The shown name loses its ending,
      // while the id keeps the whole path, which the other commands need to reach the file.
      if (lowered.ends_with(".vorn")) {
        item.kind = ItemKind::kWorkbook;
        item.name = strip_suffix_ignore_case(name, ".vorn");
      } else if (lowered.ends_with(".md")) {
        item.kind = ItemKind::kNote;
        item.name = strip_suffix_ignore_case(name, ".md");
      } else {
        continue;
      }
      item.id = entry.path;
    }
    items.push_back(std::move(item));
  }
  return items;
}

Result<LibraryItem> vorn_remote_create_note(RemoteContext& ctx, const std::string& app_dir,
                                            const RemoteLibraryInfo& remote,
                                            const std::string& folder_path,
                                            const std::string& name) {
  auto op = open_remote_operator(ctx, app_dir, remote);
  if (!op) return std::move(op).error();
  // The cleaned name is used throughout, so the file name, the heading in the text and the item's
  // name agree.
  const std::string title = safe_file_name(name);
  const std::string file_name = title + ".md";
  const std::string path = join_remote_path(folder_path, file_name);
  VORN_TRY(require_free_path(*op, path, file_name));
  const std::string text = default_note_text(title);
  auto written = or_text(op->write(path, storage::Buffer(text)));
  if (!written) return std::move(written).error();
  // Reached only after a successful write, so a failed one leaves no version recorded. The text
  // must be the very one that was sent, as it is kept together with the ETag of that write.
  remember_note_version(remote, path, written->etag, text);
  LibraryItem item = new_remote_item(path, title, ItemKind::kNote);
  item.document.markdown = text;
  return item;
}

// Creates the path level by level, parents first: "a//b/" makes "a/" and then "a/b/". Empty pieces
// are skipped, so doubled, leading or trailing slashes do no harm, and an empty path makes
// nothing. The first failure ends the walk and leaves the folders made so far.
Status vorn_remote_ensure_dir(RemoteContext& ctx, const std::string& app_dir,
                              const RemoteLibraryInfo& remote, const std::string& path) {
  auto op = open_remote_operator(ctx, app_dir, remote);
  if (!op) return std::move(op).error();
  std::string prefix;
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    // Without a further slash, `slash` is npos and the piece is the whole rest; the next line then
    // empties `rest`, which ends the loop.
    const std::string_view piece = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (piece.empty()) continue;
    prefix = prefix.empty() ? std::string(piece) : fmt::format("{}/{}", prefix, piece);
    VORN_TRY(or_text(op->create_dir(prefix + "/")));
  }
  return {};
}

Status vorn_remote_delete_item(RemoteContext& ctx, const std::string& app_dir,
                               const RemoteLibraryInfo& remote, const std::string& path) {
  auto op = open_remote_operator(ctx, app_dir, remote);
  if (!op) return std::move(op).error();
  // The storage layer refuses a path that names the library's root folder.
  VORN_TRY(or_text(op->remove(path)));
  // Only once the removal succeeded: after a failure the note is still there, and its next save
  // needs the recorded version.
  forget_note_version(remote, path);
  return {};
}

Result<LibraryItem> vorn_remote_rename_item(RemoteContext& ctx, const std::string& app_dir,
                                            const RemoteLibraryInfo& remote,
                                            const std::string& path, const std::string& new_name,
                                            bool is_note) {
  auto op = open_remote_operator(ctx, app_dir, remote);
  if (!op) return std::move(op).error();
  const std::string title = safe_file_name(new_name);
  const std::string_view suffix = is_note ? ".md" : ".vorn";
  // The ending is added only when missing in any letter case: for a note, "Plan" becomes "Plan.md"
  // and "Plan.MD" stays as it is.
  const std::string file_name =
      lower_key(title).ends_with(suffix) ? title : fmt::format("{}{}", title, suffix);
  // The item stays in its folder: "a/b.md" renamed to "c" goes to "a/c.md". A path without a slash
  // gives an empty folder.
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  const std::string target = join_remote_path(folder, file_name);

  // The service moves with "replace": refuse a target that names another item. A change of
  // letter case only names the item itself.
  auto from = storage::normalize_path(path);
  // Both paths are normalized so that two spellings of one path compare equal. From "a/plan.md" to
  // "a/Plan.md" the lowered forms match and the check is skipped, as it could find the item being
  // renamed and refuse it. It is also skipped when a path does not normalize or ends in a slash;
  // the rename call then decides.
  auto to = storage::normalize_path(target);
  if (from && to && !from->ends_with('/') && !to->ends_with('/') &&
      lower_key(*from) != lower_key(*to)) {
    VORN_TRY(require_free_path(*op, target, file_name));
  }
  VORN_TRY(or_text(op->rename(path, target)));
  if (is_note) {
    // Asked after the move, as the version is wanted under the new path. A failing stat does not
    // turn the finished rename into an error; the note's version just moves without an ETag.
    auto meta = op->stat(target);
    move_note_version(remote, path, target, meta ? meta->etag : std::nullopt);
  }
  return new_remote_item(target, title, is_note ? ItemKind::kNote : ItemKind::kWorkbook);
}

Result<std::optional<std::string>> vorn_remote_read_library_metadata(
    RemoteContext& ctx, const std::string& app_dir, const RemoteLibraryInfo& remote,
    const std::string& file_name) {
  auto op = open_remote_operator(ctx, app_dir, remote);
  if (!op) return std::move(op).error();
  auto bytes = download_content(*op, fmt::format("{}{}", kMetadataFolder, file_name));
  if (!bytes) {
    // Tested on the storage error itself, because or_text would reduce it to a text and lose its
    // kind. A file that is not there is a success with no value, which callers can tell from a
    // service that failed.
    if (bytes.error().kind() == storage::ErrorKind::kNotFound) return std::optional<std::string>();
    return storage_failure(bytes.error());
  }
  return std::optional<std::string>(utf8_lossy(*bytes));
}

Status vorn_remote_write_library_metadata(RemoteContext& ctx, const std::string& app_dir,
                                          const RemoteLibraryInfo& remote,
                                          const std::string& file_name,
                                          const std::string& contents) {
  auto op = open_remote_operator(ctx, app_dir, remote);
  if (!op) return std::move(op).error();
  // Made before each write, so the first metadata file of a library needs no separate setup. If
  // this fails, nothing is written.
  VORN_TRY(or_text(op->create_dir(kMetadataFolder)));
  return succeeded(
      op->write(fmt::format("{}{}", kMetadataFolder, file_name), storage::Buffer(contents)));
}

Result<std::vector<std::uint8_t>> vorn_remote_read_bytes(RemoteContext& ctx,
                                                         const std::string& app_dir,
                                                         const RemoteLibraryInfo& remote,
                                                         const std::string& path) {
  auto op = open_remote_operator(ctx, app_dir, remote);
  if (!op) return std::move(op).error();
  // Here a missing file is an error like the others, unlike in the metadata read.
  auto bytes = or_text(download_content(*op, path));
  if (!bytes) return std::move(bytes).error();
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

Status vorn_remote_write_bytes(RemoteContext& ctx, const std::string& app_dir,
                               const RemoteLibraryInfo& remote, const std::string& folder_path,
                               const std::string& name, const std::vector<std::uint8_t>& bytes) {
  auto op = open_remote_operator(ctx, app_dir, remote);
  if (!op) return std::move(op).error();
  // Only the name is cleaned; the folder path is used as given. The write follows directly,
  // without the look for a taken name that creating a note makes.
  const std::string path = join_remote_path(folder_path, safe_file_name(name));
  return succeeded(op->write(path, storage::Buffer(std::string(bytes.begin(), bytes.end()))));
}

Result<ResolvedRemoteLibrary> vorn_sharepoint_resolve_url(RemoteContext& ctx,
                                                          const std::string& app_dir,
                                                          const std::string& url) {
  const std::string link = folder_link_in(url);
  // The same map is used for the trial below and handed back at the end, so the caller connects
  // exactly the folder that was reached.
  const std::map<std::string, std::string> config{{"folder_url", link}};
  auto op = open_remote_operator(
      ctx, app_dir, RemoteLibraryInfo{std::string(), std::string(sharepoint::kScheme), config});
  if (!op) return std::move(op).error();
  // Reaching the folder is the check. A folder Graph does not find is no library: connecting it
  // would only give one that fails on every use.
  if (auto reached = op->stat("/"); !reached) {
    if (reached.error().kind() == storage::ErrorKind::kNotFound) {
      return make_error(std::string(kFolderNotFound));
    }
    Error failure = storage_failure(reached.error());
    // Passed on without the prefix added below, so that its text still starts with kExpiredSignIn
    // and can be recognized by that start.
    if (failure.message.starts_with(kExpiredSignIn)) return failure;
    return make_error(fmt::format("Couldn't reach that SharePoint folder: {}", failure.message));
  }
  return ResolvedRemoteLibrary{std::string(sharepoint::kScheme), config, name_from_url(link)};
}

}  // namespace vorn::remote
