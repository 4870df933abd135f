// Command bodies: Remote libraries and the SharePoint sign-in.
// Each body receives its decoded arguments; replace the body with the call of its service.
#include "app/commands/command_kit.h"

namespace vorn::commands {
namespace remote {

Result<Json> vorn_sharepoint_get_config(const std::string& /*appDir*/) {
  return not_implemented("vorn_sharepoint_get_config");
}
Result<Json> vorn_sharepoint_set_config(const std::string& /*appDir*/,
                                        const std::optional<std::string>& /*clientId*/,
                                        const std::optional<std::string>& /*tenantId*/) {
  return not_implemented("vorn_sharepoint_set_config");
}
Result<Json> vorn_sharepoint_sign_out(const std::string& /*appDir*/) {
  return not_implemented("vorn_sharepoint_sign_out");
}
Result<Json> vorn_sharepoint_get_account(const std::string& /*appDir*/) {
  return not_implemented("vorn_sharepoint_get_account");
}
Result<Json> vorn_sharepoint_sign_in(const std::string& /*appDir*/) {
  return not_implemented("vorn_sharepoint_sign_in");
}
Result<Json> vorn_sharepoint_resolve_url(const std::string& /*appDir*/,
                                         const std::string& /*url*/) {
  return not_implemented("vorn_sharepoint_resolve_url");
}
Result<Json> vorn_remote_list_items(const std::string& /*appDir*/,
                                    const RemoteLibraryInfo& /*remote*/,
                                    const std::string& /*path*/) {
  return not_implemented("vorn_remote_list_items");
}
Result<Json> vorn_remote_read_note(const std::string& /*appDir*/,
                                   const RemoteLibraryInfo& /*remote*/,
                                   const std::string& /*path*/) {
  return not_implemented("vorn_remote_read_note");
}
Result<Json> vorn_remote_save_note(const std::string& /*appDir*/,
                                   const RemoteLibraryInfo& /*remote*/, const std::string& /*path*/,
                                   const std::string& /*markdown*/) {
  return not_implemented("vorn_remote_save_note");
}
Result<Json> vorn_remote_create_note(const std::string& /*appDir*/,
                                     const RemoteLibraryInfo& /*remote*/,
                                     const std::string& /*folderPath*/,
                                     const std::string& /*name*/) {
  return not_implemented("vorn_remote_create_note");
}
Result<Json> vorn_remote_create_workbook(const std::string& /*appDir*/,
                                         const RemoteLibraryInfo& /*remote*/,
                                         const std::string& /*folderPath*/,
                                         const std::string& /*name*/) {
  return not_implemented("vorn_remote_create_workbook");
}
Result<Json> vorn_remote_rename_item(const std::string& /*appDir*/,
                                     const RemoteLibraryInfo& /*remote*/,
                                     const std::string& /*path*/, const std::string& /*newName*/,
                                     bool /*isNote*/) {
  return not_implemented("vorn_remote_rename_item");
}
Result<Json> vorn_remote_delete_item(const std::string& /*appDir*/,
                                     const RemoteLibraryInfo& /*remote*/,
                                     const std::string& /*path*/) {
  return not_implemented("vorn_remote_delete_item");
}
Result<Json> vorn_remote_ensure_dir(const std::string& /*appDir*/,
                                    const RemoteLibraryInfo& /*remote*/,
                                    const std::string& /*path*/) {
  return not_implemented("vorn_remote_ensure_dir");
}
Result<Json> vorn_remote_read_bytes(const std::string& /*appDir*/,
                                    const RemoteLibraryInfo& /*remote*/,
                                    const std::string& /*path*/) {
  return not_implemented("vorn_remote_read_bytes");
}
Result<Json> vorn_remote_write_bytes(const std::string& /*appDir*/,
                                     const RemoteLibraryInfo& /*remote*/,
                                     const std::string& /*folderPath*/, const std::string& /*name*/,
                                     const Bytes& /*bytes*/) {
  return not_implemented("vorn_remote_write_bytes");
}
Result<Json> vorn_remote_write_workbook_bytes(const std::string& /*appDir*/,
                                              const RemoteLibraryInfo& /*remote*/,
                                              const std::string& /*folderPath*/,
                                              const std::string& /*name*/, const Bytes& /*bytes*/) {
  return not_implemented("vorn_remote_write_workbook_bytes");
}
Result<Json> vorn_remote_read_library_metadata(const std::string& /*appDir*/,
                                               const RemoteLibraryInfo& /*remote*/,
                                               const std::string& /*fileName*/) {
  return not_implemented("vorn_remote_read_library_metadata");
}
Result<Json> vorn_remote_write_library_metadata(const std::string& /*appDir*/,
                                                const RemoteLibraryInfo& /*remote*/,
                                                const std::string& /*fileName*/,
                                                const std::string& /*contents*/) {
  return not_implemented("vorn_remote_write_library_metadata");
}
Result<Json> vorn_remote_open_workbook(const std::string& /*appDir*/,
                                       const RemoteLibraryInfo& /*remote*/,
                                       const std::string& /*path*/,
                                       const std::optional<std::string>& /*password*/) {
  return not_implemented("vorn_remote_open_workbook");
}
Result<Json> vorn_remote_save_workbook(AppHandle& /*app*/, const std::string& /*tempPath*/) {
  return not_implemented("vorn_remote_save_workbook");
}

constexpr CommandEntry kRows[] = {
    VORN_SYNC(vorn_sharepoint_get_config, "appDir"),
    VORN_SYNC(vorn_sharepoint_set_config, "appDir", "clientId", "tenantId"),
    VORN_SYNC(vorn_sharepoint_sign_out, "appDir"),
    VORN_SYNC(vorn_sharepoint_get_account, "appDir"),
    VORN_ASYNC(vorn_sharepoint_sign_in, "appDir"),
    VORN_ASYNC(vorn_sharepoint_resolve_url, "appDir", "url"),
    VORN_ASYNC(vorn_remote_list_items, "appDir", "remote", "path"),
    VORN_ASYNC(vorn_remote_read_note, "appDir", "remote", "path"),
    VORN_ASYNC(vorn_remote_save_note, "appDir", "remote", "path", "markdown"),
    VORN_ASYNC(vorn_remote_create_note, "appDir", "remote", "folderPath", "name"),
    VORN_ASYNC(vorn_remote_create_workbook, "appDir", "remote", "folderPath", "name"),
    VORN_ASYNC(vorn_remote_rename_item, "appDir", "remote", "path", "newName", "isNote"),
    VORN_ASYNC(vorn_remote_delete_item, "appDir", "remote", "path"),
    VORN_ASYNC(vorn_remote_ensure_dir, "appDir", "remote", "path"),
    VORN_ASYNC(vorn_remote_read_bytes, "appDir", "remote", "path"),
    VORN_ASYNC(vorn_remote_write_bytes, "appDir", "remote", "folderPath", "name", "bytes"),
    VORN_ASYNC(vorn_remote_write_workbook_bytes, "appDir", "remote", "folderPath", "name", "bytes"),
    VORN_ASYNC(vorn_remote_read_library_metadata, "appDir", "remote", "fileName"),
    VORN_ASYNC(vorn_remote_write_library_metadata, "appDir", "remote", "fileName", "contents"),
    VORN_ASYNC(vorn_remote_open_workbook, "appDir", "remote", "path", "password"),
    VORN_ASYNC(vorn_remote_save_workbook, "tempPath"),
};

}  // namespace remote

std::span<const CommandEntry> remote_command_rows() { return remote::kRows; }

}  // namespace vorn::commands
