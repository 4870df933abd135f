// The base of a session: what its workbook file held when it was opened or last saved, entry by
// entry, as the directory records it, with a hard link to each file as it was unpacked or
// packed. Writes into a session replace files (a new inode), so a link keeps the old version at
// the cost of one directory entry; a link whose stamp moved was written in place and is no
// longer trusted.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/workbook/internal.h"
#include "app/workbook/workbook.h"

namespace vorn::workbook {

namespace {

// Links `from` at `to` through a temporary name; the stamp of the link, or none.
std::optional<FileStamp> link_copy(const fs::path& from, const fs::path& to,
                                   const std::optional<FileStamp>& expected) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  const fs::path temp = to.parent_path() / ("." + to.filename().string() + ".link");
  ::unlink(temp.c_str());
  if (::link(from.c_str(), temp.c_str()) != 0) return std::nullopt;
  const auto stamp = file_stamp(temp);
  if (!stamp || (expected && stamp != expected) || ::rename(temp.c_str(), to.c_str()) != 0) {
    ::unlink(temp.c_str());
    return std::nullopt;
  }
  return stamp;
}

}  // namespace

fs::path SessionBase::copy_path(const std::string& name) const {
  return dir->path() / "files" / *safe_entry_path(name);
}

std::optional<std::string> SessionBase::content(const std::string& name) const {
  auto it = files.find(name);
  if (it == files.end() || !it->second.copy) return std::nullopt;
  const fs::path path = copy_path(name);
  if (file_stamp(path) != it->second.copy) return std::nullopt;
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

bool SessionBase::session_file_untouched(const std::string& name,
                                         const std::optional<FileStamp>& session) const {
  auto it = files.find(name);
  return it != files.end() && it->second.copy && session == it->second.copy &&
         file_stamp(copy_path(name)) == it->second.copy;
}

Result<std::shared_ptr<SessionBase>> make_session_base(std::string_view archive,
                                                       const fs::path& session) {
  auto entries = read_stored_entries(archive);
  if (!entries) return std::move(entries).error();
  // Beside the session folder, in the same temp root (links and renames stay on one file
  // system), under a name no session folder has.
  auto root = platform::workbook_temp_root();
  if (!root) return std::move(root).error();
  std::string templ = (*root / (std::string(kBaseFolderPrefix) + "XXXXXX")).string();
  if (::mkdtemp(templ.data()) == nullptr) return make_error(os_error_text(errno));
  auto base = std::make_shared<SessionBase>();
  base->dir = std::make_shared<platform::TempDir>(fs::path(templ));
  for (StoredEntry& e : *entries) {
    auto rel = safe_entry_path(e.name);
    if (e.folder() || !rel || rel->empty()) continue;
    BaseFile file;
    file.copy = link_copy(session / *rel, base->copy_path(e.name), std::nullopt);
    file.stored = std::move(e);
    const std::string name = file.stored.name;
    base->files.insert_or_assign(name, std::move(file));
  }
  return base;
}

std::map<std::string, std::optional<FileStamp>> session_file_stamps(const fs::path& session) {
  std::map<std::string, std::optional<FileStamp>> out;
  std::vector<std::string> names;
  if (!collect_document_files(session, session, names)) return out;
  // The walk leaves the hidden folder out; its files (manifest, review queue) count as well.
  std::error_code ec;
  for (fs::recursive_directory_iterator it(session / ".vorn", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file(ec)) {
      names.push_back(it->path().lexically_relative(session).generic_string());
    }
  }
  for (auto& name : names) out.emplace(name, file_stamp(session / name));
  return out;
}

std::shared_ptr<SessionBase> rebase_after_save(
    const SessionBase& old, const fs::path& session, std::vector<StoredEntry> written,
    const std::map<std::string, std::optional<FileStamp>>& packed_stamps,
    const std::optional<FileStamp>& written_file) {
  auto base = std::make_shared<SessionBase>();
  base->dir = old.dir;
  base->archive = written_file;
  std::set<std::string> kept;
  for (StoredEntry& e : written) {
    auto rel = safe_entry_path(e.name);
    if (e.folder() || !rel || rel->empty()) continue;
    BaseFile file;
    auto was = packed_stamps.find(e.name);
    const std::optional<FileStamp> packed = was == packed_stamps.end() ? std::nullopt : was->second;
    if (packed && old.session_file_untouched(e.name, packed)) {
      file.copy = packed;  // the link already holds this version
    } else if (packed) {
      // The session's file as it was packed; a file replaced since then is not taken for it.
      file.copy = link_copy(session / *rel, base->copy_path(e.name), packed);
    }
    file.stored = std::move(e);
    kept.insert(file.stored.name);
    const std::string name = file.stored.name;
    base->files.insert_or_assign(name, std::move(file));
  }
  for (const auto& [name, file] : old.files) {
    std::error_code ec;
    if (!kept.count(name)) fs::remove(old.copy_path(name), ec);
  }
  return base;
}

RawReuse raw_reuse_of(const SessionBase& base, std::string_view archive, int fd) {
  RawReuse reuse;
  reuse.archive = archive;
  reuse.fd = fd;
  for (const auto& [name, file] : base.files) {
    if (file.copy) reuse.entries.emplace(name, std::make_pair(file.stored, *file.copy));
  }
  return reuse;
}

bool same_entries_as(const SessionBase& base, std::string_view archive) {
  auto entries = read_stored_entries(archive);
  if (!entries) return false;
  std::size_t files = 0;
  for (const StoredEntry& e : *entries) {
    auto rel = safe_entry_path(e.name);
    if (e.folder() || !rel || rel->empty()) continue;
    auto it = base.files.find(e.name);
    if (it == base.files.end() || it->second.stored.identity() != e.identity()) return false;
    ++files;
  }
  return files == base.files.size();
}

}  // namespace vorn::workbook
