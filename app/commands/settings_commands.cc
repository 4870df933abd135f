// Command bodies: Per-user settings and the registries of the application directory.
// The bodies that take the application handle do not use it: the settings services find the
// per-user folder through the operating system on every call.
#include "app/commands/command_kit.h"
#include "app/settings/settings.h"

namespace vorn::commands {
namespace settings {

Result<std::optional<std::string>> vorn_get_app_dir(AppHandle& /*app*/) {
  return vorn::vorn_get_app_dir();
}
Status vorn_set_app_dir(AppHandle& /*app*/, const std::string& path) {
  return vorn::vorn_set_app_dir(path);
}
Result<std::optional<std::string>> vorn_get_default_app_dir(AppHandle& /*app*/) {
  return vorn::vorn_get_default_app_dir();
}
Result<std::optional<std::string>> vorn_get_documents_dir() {
  return vorn::vorn_get_documents_dir();
}
// Replies the participant in its record order (id, name, email), whatever order config.json
// keeps it in.
Result<std::optional<Participant>> vorn_get_current_user(AppHandle& /*app*/) {
  return vorn::vorn_get_current_user();
}
Status vorn_set_current_user(AppHandle& /*app*/, const std::optional<Participant>& user) {
  return vorn::vorn_set_current_user(user);
}
// The file's text travels as one JSON string, never parsed.
Result<std::string> vorn_get_option_sets(AppHandle& /*app*/) {
  return vorn::vorn_get_option_sets();
}
Status vorn_set_option_sets(AppHandle& /*app*/, const std::string& data) {
  return vorn::vorn_set_option_sets(data);
}
// Library has a codec of its own rather than a field table, so its reply is built from the
// registry's own compact text, which keeps the declared key order and leaves out what the
// registry file leaves out.
Result<ReplyJson> vorn_read_libraries(const std::string& appDir) {
  auto libraries = vorn::vorn_read_libraries(appDir);
  if (!libraries) return std::move(libraries).error();
  return parse_ordered_json(libraries_to_compact(*libraries));
}
Status vorn_write_libraries(const std::string& appDir, const std::vector<Library>& libraries) {
  return vorn::vorn_write_libraries(appDir, libraries);
}
Result<std::vector<Bookmark>> vorn_read_bookmarks(const std::string& appDir) {
  return vorn::vorn_read_bookmarks(appDir);
}
Status vorn_write_bookmarks(const std::string& appDir, const std::vector<Bookmark>& bookmarks) {
  return vorn::vorn_write_bookmarks(appDir, bookmarks);
}
Result<std::vector<RemoteAccessGrant>> vorn_list_remote_access(const std::string& appDir,
                                                               const std::string& libraryId) {
  return vorn::vorn_list_remote_access(appDir, libraryId);
}
Result<std::string> vorn_grant_remote_access(const std::string& appDir,
                                             const std::string& libraryId,
                                             const std::string& participantId) {
  return vorn::vorn_grant_remote_access(appDir, libraryId, participantId);
}
Status vorn_revoke_remote_access(const std::string& appDir, const std::string& libraryId,
                                 const std::string& participantId) {
  return vorn::vorn_revoke_remote_access(appDir, libraryId, participantId);
}
Result<Json> vorn_get_service_credential(const std::string& appDir, const std::string& service) {
  return vorn::vorn_get_service_credential(appDir, service);
}
Status vorn_set_service_credential(const std::string& appDir, const std::string& service,
                                   const Json& value) {
  return vorn::vorn_set_service_credential(appDir, service, value);
}
Result<std::vector<FileListEntry>> vorn_list_files(const std::string& folderPath) {
  return vorn::vorn_list_files(folderPath);
}
Result<std::vector<WorkbookListEntry>> vorn_list_workbooks(const std::string& folderPath) {
  return vorn::vorn_list_workbooks(folderPath);
}

constexpr CommandEntry kRows[] = {
    VORN_SYNC(vorn_get_app_dir),
    VORN_SYNC(vorn_set_app_dir, "path"),
    VORN_SYNC(vorn_get_default_app_dir),
    VORN_SYNC(vorn_get_documents_dir),
    VORN_SYNC(vorn_get_current_user),
    VORN_SYNC(vorn_set_current_user, "user"),
    VORN_SYNC(vorn_get_option_sets),
    VORN_SYNC(vorn_set_option_sets, "data"),
    VORN_SYNC(vorn_read_libraries, "appDir"),
    VORN_SYNC(vorn_write_libraries, "appDir", "libraries"),
    VORN_SYNC(vorn_read_bookmarks, "appDir"),
    VORN_SYNC(vorn_write_bookmarks, "appDir", "bookmarks"),
    VORN_SYNC(vorn_list_remote_access, "appDir", "libraryId"),
    VORN_SYNC(vorn_grant_remote_access, "appDir", "libraryId", "participantId"),
    VORN_SYNC(vorn_revoke_remote_access, "appDir", "libraryId", "participantId"),
    VORN_SYNC(vorn_get_service_credential, "appDir", "service"),
    VORN_SYNC(vorn_set_service_credential, "appDir", "service", "value"),
    VORN_SYNC(vorn_list_files, "folderPath"),
    VORN_SYNC(vorn_list_workbooks, "folderPath"),
};

}  // namespace settings

std::span<const CommandEntry> settings_command_rows() { return settings::kRows; }

}  // namespace vorn::commands
