// Command bodies: Per-user settings and the registries of the application directory.
// Each body receives its decoded arguments; replace the body with the call of its service.
#include "app/commands/command_kit.h"

namespace vorn::commands {
namespace settings {

Result<Json> vorn_get_app_dir(AppHandle& /*app*/) { return not_implemented("vorn_get_app_dir"); }
Result<Json> vorn_set_app_dir(AppHandle& /*app*/, const std::string& /*path*/) {
  return not_implemented("vorn_set_app_dir");
}
Result<Json> vorn_get_default_app_dir(AppHandle& /*app*/) {
  return not_implemented("vorn_get_default_app_dir");
}
Result<Json> vorn_get_documents_dir() { return not_implemented("vorn_get_documents_dir"); }
Result<Json> vorn_get_current_user(AppHandle& /*app*/) {
  return not_implemented("vorn_get_current_user");
}
Result<Json> vorn_set_current_user(AppHandle& /*app*/, const std::optional<Participant>& /*user*/) {
  return not_implemented("vorn_set_current_user");
}
Result<Json> vorn_get_option_sets(AppHandle& /*app*/) {
  return not_implemented("vorn_get_option_sets");
}
Result<Json> vorn_set_option_sets(AppHandle& /*app*/, const std::string& /*data*/) {
  return not_implemented("vorn_set_option_sets");
}
Result<Json> vorn_read_libraries(const std::string& /*appDir*/) {
  return not_implemented("vorn_read_libraries");
}
Result<Json> vorn_write_libraries(const std::string& /*appDir*/,
                                  const std::vector<Library>& /*libraries*/) {
  return not_implemented("vorn_write_libraries");
}
Result<Json> vorn_read_bookmarks(const std::string& /*appDir*/) {
  return not_implemented("vorn_read_bookmarks");
}
Result<Json> vorn_write_bookmarks(const std::string& /*appDir*/,
                                  const std::vector<Bookmark>& /*bookmarks*/) {
  return not_implemented("vorn_write_bookmarks");
}
Result<Json> vorn_list_remote_access(const std::string& /*appDir*/,
                                     const std::string& /*libraryId*/) {
  return not_implemented("vorn_list_remote_access");
}
Result<Json> vorn_grant_remote_access(const std::string& /*appDir*/,
                                      const std::string& /*libraryId*/,
                                      const std::string& /*participantId*/) {
  return not_implemented("vorn_grant_remote_access");
}
Result<Json> vorn_revoke_remote_access(const std::string& /*appDir*/,
                                       const std::string& /*libraryId*/,
                                       const std::string& /*participantId*/) {
  return not_implemented("vorn_revoke_remote_access");
}
Result<Json> vorn_get_service_credential(const std::string& /*appDir*/,
                                         const std::string& /*service*/) {
  return not_implemented("vorn_get_service_credential");
}
Result<Json> vorn_set_service_credential(const std::string& /*appDir*/,
                                         const std::string& /*service*/, const Json& /*value*/) {
  return not_implemented("vorn_set_service_credential");
}
Result<Json> vorn_list_files(const std::string& /*folderPath*/) {
  return not_implemented("vorn_list_files");
}
Result<Json> vorn_list_workbooks(const std::string& /*folderPath*/) {
  return not_implemented("vorn_list_workbooks");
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
