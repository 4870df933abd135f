// Note attachments: their folder, the two commands that write and read them, and the sweep
// that moves attachments a note no longer mentions into the folder's ".trash".
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>

#include <chrono>
#include <system_error>

#include "app/documents/documents.h"
#include "app/documents/internal.h"

namespace vorn {
namespace fs = std::filesystem;
using documents_detail::fs_error_text;

namespace {

constexpr std::string_view kTrashFolder = ".trash";
// Seven days in seconds (7 * 86400). Purging needs an age above this, so an entry exactly this old
// stays.
constexpr std::uint64_t kTrashRetentionSecs = 604800;
constexpr std::int64_t kGraceSecs = 600;

// Percent-encoding as for a URI component: letters, digits and -_.!~*'() stay.
std::string encode_uri_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Unsigned, so that for bytes above 0x7F the shift below yields an index from 0 to 15 and not
    // a negative one.
    const auto c = static_cast<unsigned char>(ch);
    const bool keep =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      // Works byte by byte: a space (0x20) becomes "%20", and a two-byte UTF-8 character such as
      // C3 A9 becomes "%C3%A9".
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// The time at the front of a trash entry's name ("<secs>-<name>"), if it has one.
std::optional<std::uint64_t> trash_entry_time(std::string_view name) {
  // Only the first dash separates, so "1700000000-my-pic.png" still gives 1700000000.
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view digits = name.substr(0, dash);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying: after 1844674407370955161 a digit 5 just fits in 64
    // bits, while a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Judges age by the time in the entry's name, because a rename into the trash leaves the file's
// own modification time unchanged.
void purge_trash(const fs::path& trash, std::uint64_t now) {
  std::error_code ec;
  fs::directory_iterator it(trash, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const auto stamp = trash_entry_time(it->path().filename().string());
    if (!stamp) continue;
    // A stamp later than the clock counts as age 0; the unsigned subtraction would otherwise wrap
    // to a huge age and delete the entry.
    const std::uint64_t age = *stamp > now ? 0 : now - *stamp;
    if (age <= kTrashRetentionSecs) continue;
    std::error_code ignored;
    if (!it->is_directory(ignored)) fs::remove(it->path(), ignored);
  }
}

void collect_below(const fs::path& folder, std::vector<fs::path>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    // A link to a folder is listed as a file and not entered, so the walk cannot loop or wander
    // outside the folder.
    const bool is_dir = it->is_directory(type_ec) && !it->is_symlink(type_ec);
    if (type_ec) continue;
    if (is_dir) {
      // Skipped at every depth; otherwise a sweep would take files already in the trash and move
      // them again.
      if (it->path().filename() != kTrashFolder) collect_below(it->path(), out);
    } else {
      out.push_back(it->path());
    }
  }
}

// The path below `base_dir`; paths that would leave it are refused.
Result<fs::path> asset_path(const std::string& base_dir, const std::string& relative_path) {
  auto path = resolve_item_path(base_dir, relative_path);
  if (!path) return make_error("Invalid file path");
  return path;
}

}  // namespace

std::string note_asset_folder_name(std::string_view title) {
  const std::string text = documents_detail::utf8_lossy(title);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Each such byte becomes one underscore, so "a/b: c" gives "a_b_ c". Other multi-byte
    // characters are copied through unchanged.
    if (c < 0x20 || c == 0x7F ||
        std::string_view("\"<>:/\\|?*").find(text[i]) != std::string_view::npos) {
      out += '_';
      ++i;
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += '_';  // C1 control characters U+0080 to U+009F
      i += 2;
    } else {
      out += text[i];
      ++i;
    }
  }
  return out;
}

fs::path library_note_asset_folder(const fs::path& note_file) {
  std::string slug =
      documents_detail::trim_unicode(note_asset_folder_name(note_file.stem().string()));
  // With an empty slug the path would be the "assets" folder itself, and a sweep for this note
  // would also reach other notes' attachments.
  if (slug.empty()) slug = "file";
  return note_file.parent_path() / "assets" / slug;
}

std::vector<fs::path> collect_asset_files(const fs::path& folder) {
  std::vector<fs::path> out;
  collect_below(folder, out);
  return out;
}

void sweep_note_assets(const fs::path& folder, std::string_view markdown) {
  // A clock set before 1970 gives a negative count, which is passed on as 0.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  sweep_note_assets(folder, markdown, now < 0 ? 0 : static_cast<std::uint64_t>(now));
}

void sweep_note_assets(const fs::path& folder, std::string_view markdown, std::uint64_t now) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  const fs::path trash = folder / kTrashFolder;
  purge_trash(trash, now);
  // The list is complete before the first move, so the renames below cannot disturb the directory
  // walk.
  for (const fs::path& file : collect_asset_files(folder)) {
    const std::string name = file.filename().string();
    // A plain text search for the file name, without its folder. The second search covers links
    // written in encoded form: "my pic.png" is also kept by "my%20pic.png".
    if (markdown.find(name) != std::string_view::npos) continue;
    if (markdown.find(encode_uri_component(name)) != std::string_view::npos) continue;
    struct stat st {};
    // For a link this reads the link's own time, not its target's.
    if (::lstat(file.c_str(), &st) != 0) continue;
    const std::int64_t modified = st.st_mtim.tv_sec;
    // Signed, to compare with file times that may be negative. With now at 10000, a file from 9401
    // stays (599 seconds) and one from 9400 is moved (600).
    const auto now_signed = static_cast<std::int64_t>(now);
    // Files written in the last ten minutes may belong to an edit that is not saved yet.
    if (modified > now_signed || now_signed - modified < kGraceSecs) continue;
    // Created only once something has to move, so a folder without unused files gets no trash.
    fs::create_directories(trash, ec);
    if (ec) return;
    // The prefix is what purge_trash later parses: "1700000000-pic.png" is removed once the clock
    // passes 1700604800.
    const fs::path target = trash / fmt::format("{}-{}", now, name);
    ::rename(file.c_str(), target.c_str());
    if (file.parent_path() != folder) {
      std::error_code ignored;
      // Removes the subfolder only if this move left it empty; on a folder with other files the
      // call fails and the error is dropped.
      fs::remove(file.parent_path(), ignored);
    }
  }
}

Status vorn_write_asset(const std::string& base_dir, const std::string& relative_path,
                        const std::vector<std::uint8_t>& bytes) {
  auto path = asset_path(base_dir, relative_path);
  if (!path) return std::move(path).error();
  if (path->has_parent_path()) {
    std::error_code ec;
    // Folders that already exist are no error, and the parent must be there before the file can be
    // written.
    fs::create_directories(path->parent_path(), ec);
    if (ec) return make_error(fs_error_text(ec));
  }
  return write_file_atomic(
      *path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<std::vector<std::uint8_t>> vorn_read_asset(const std::string& base_dir,
                                                  const std::string& relative_path) {
  // This checks the path's text; links are followed and checked only when the file is opened.
  auto path = asset_path(base_dir, relative_path);
  if (!path) return std::move(path).error();
  // Only a regular file that really lies below the base is read: a link leading out of the base
  // is refused like a path that climbs out, and so is a device or a pipe.
  auto file = open_file_within(base_dir, *path);
  if (!file) return std::move(file).error();
  auto bytes = read_open_file(file->get());
  if (!bytes) return std::move(bytes).error();
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace vorn
