// The library registry of the application directory, the migration of the older workspace
// registry, and the bookmarks.
#include <sys/stat.h>

#include <algorithm>

#include "app/settings/settings.h"
#include "app/settings/text_util.h"

namespace vorn {
namespace fs = std::filesystem;
using namespace settings_detail;

namespace {

bool metadata_readable(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Removes the entries whose role is exactly "templates"; the number removed.
std::size_t drop_templates(std::vector<Library>& libraries) {
  return std::erase_if(libraries,
                       [](const Library& l) { return l.role && *l.role == "templates"; });
}

// Used only while libraries.json does not exist yet.
Result<std::vector<Library>> migrate_workspace_registry(const std::string& appDir) {
  const fs::path legacy_dir = fs::path(appDir) / "Default" / ".vorn";
  LegacyWorkspaceRegistry legacy;
  for (const char* name : {"workspaces.json", "workspace.json"}) {
    const fs::path source = legacy_dir / name;
    if (!metadata_readable(source)) continue;
    auto text = read_file(source);
    if (!text) return std::move(text).error();
    auto parsed = parse_record<LegacyWorkspaceRegistry>(*text);
    if (!parsed) return std::move(parsed).error();
    legacy = std::move(parsed).value();
    break;
  }
  // Roles are never written, so a "templates" entry carried over here would turn into an
  // ordinary library for good; it is dropped now instead of on the next read.
  drop_templates(legacy.libraries);
  VORN_TRY(vorn_write_libraries(appDir, legacy.libraries));
  if (!legacy.bookmarks.empty()) VORN_TRY(vorn_write_bookmarks(appDir, legacy.bookmarks));
  return std::move(legacy.libraries);
}

// The first entry with the id, compared byte for byte.
Result<Library> find_library(const std::string& appDir, const std::string& libraryId) {
  auto libraries = vorn_read_libraries(appDir);
  if (!libraries) return std::move(libraries).error();
  for (auto& library : *libraries) {
    if (library.id == libraryId) return std::move(library);
  }
  return make_error("Library not found");
}

}  // namespace

Status vorn_write_libraries(const std::string& appDir, const std::vector<Library>& libraries) {
  VORN_TRY(create_folder(appDir));
  return write_file_atomic(fs::path(appDir) / "libraries.json", libraries_to_pretty(libraries));
}

Result<std::vector<Library>> vorn_read_libraries(const std::string& appDir) {
  const fs::path path = fs::path(appDir) / "libraries.json";
  if (!metadata_readable(path)) return migrate_workspace_registry(appDir);
  auto text = read_file(path);
  if (!text) return std::move(text).error();
  auto parsed = parse_record<std::vector<Library>>(*text);
  if (!parsed) return std::move(parsed).error();
  std::vector<Library> libraries = std::move(parsed).value();
  if (drop_templates(libraries) > 0) {
    // A failed rewrite is retried by the next read, which drops the entries again.
    (void)vorn_write_libraries(appDir, libraries);
  }
  return libraries;
}

Result<LibrarySummary> library_summary(const std::string& appDir, const std::string& libraryId) {
  auto library = find_library(appDir, libraryId);
  if (!library) return std::move(library).error();
  return LibrarySummary{library->id, library->name,
                        library->kind == LibraryKind::kRemote ? "remote" : "local"};
}

Result<std::string> local_library_path(const std::string& appDir, const std::string& libraryId) {
  auto library = find_library(appDir, libraryId);
  if (!library) return std::move(library).error();
  if (library->kind == LibraryKind::kRemote)
    return make_error("Remote libraries are not available through the external interface.");
  return std::move(library->path);
}

Result<std::vector<Bookmark>> vorn_read_bookmarks(const std::string& appDir) {
  auto text = read_text_if_present(fs::path(appDir) / "bookmarks.json");
  if (!text) return std::move(text).error();
  if (!text->has_value()) return std::vector<Bookmark>();
  return parse_record<std::vector<Bookmark>>(**text);
}

Status vorn_write_bookmarks(const std::string& appDir, const std::vector<Bookmark>& bookmarks) {
  VORN_TRY(create_folder(appDir));
  return write_file_atomic(fs::path(appDir) / "bookmarks.json", record_to_pretty(bookmarks));
}

}  // namespace vorn
