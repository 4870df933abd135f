// Command bodies: Library items, folders and plain files.
// Each body receives its decoded arguments; replace the body with the call of its service.
#include "app/commands/command_kit.h"

namespace vorn::commands {
namespace library {

Result<Json> vorn_list_items(const std::string& /*libraryPath*/,
                             std::optional<bool> /*seedIfEmpty*/) {
  return not_implemented("vorn_list_items");
}
Result<Json> vorn_create_item(const std::string& /*libraryPath*/, const std::string& /*kind*/) {
  return not_implemented("vorn_create_item");
}
Result<Json> vorn_create_item_in_folder(const std::string& /*libraryPath*/,
                                        const std::string& /*kind*/,
                                        const std::string& /*folderPath*/) {
  return not_implemented("vorn_create_item_in_folder");
}
Result<Json> vorn_update_document(const std::string& /*libraryPath*/, const std::string& /*id*/,
                                  const DocumentPayload& /*document*/) {
  return not_implemented("vorn_update_document");
}
Result<Json> vorn_rename_item(const std::string& /*libraryPath*/, const std::string& /*id*/,
                              const std::string& /*newName*/) {
  return not_implemented("vorn_rename_item");
}
Result<Json> vorn_copy_item(const std::string& /*libraryPath*/, const std::string& /*id*/,
                            const std::string& /*targetFolder*/) {
  return not_implemented("vorn_copy_item");
}
Result<Json> vorn_move_item(const std::string& /*libraryPath*/, const std::string& /*id*/,
                            const std::string& /*targetFolder*/) {
  return not_implemented("vorn_move_item");
}
Result<Json> vorn_delete_item(const std::string& /*libraryPath*/, const std::string& /*id*/) {
  return not_implemented("vorn_delete_item");
}
Result<Json> vorn_reveal_item(AppHandle& /*app*/, const std::string& /*libraryPath*/,
                              const std::string& /*id*/) {
  return not_implemented("vorn_reveal_item");
}
Result<Json> vorn_check_document_for_external_changes(AppHandle& /*app*/,
                                                      const std::string& /*libraryPath*/,
                                                      const std::string& /*libraryId*/,
                                                      const std::string& /*id*/,
                                                      const std::string& /*knownMtime*/) {
  return not_implemented("vorn_check_document_for_external_changes");
}
Result<Json> vorn_list_folders(const std::string& /*libraryPath*/) {
  return not_implemented("vorn_list_folders");
}
Result<Json> vorn_list_folder_contents(const std::string& /*libraryPath*/,
                                       const std::string& /*folderPath*/) {
  return not_implemented("vorn_list_folder_contents");
}
Result<Json> vorn_count_folder_children(const std::string& /*libraryPath*/,
                                        const std::string& /*folderPath*/) {
  return not_implemented("vorn_count_folder_children");
}
Result<Json> vorn_create_folder(const std::string& /*libraryPath*/,
                                const std::string& /*folderPath*/) {
  return not_implemented("vorn_create_folder");
}
Result<Json> vorn_rename_folder(const std::string& /*libraryPath*/,
                                const std::string& /*oldFolderPath*/,
                                const std::string& /*newName*/) {
  return not_implemented("vorn_rename_folder");
}
Result<Json> vorn_move_folder(const std::string& /*libraryPath*/, const std::string& /*folderPath*/,
                              const std::string& /*targetParent*/) {
  return not_implemented("vorn_move_folder");
}
Result<Json> vorn_delete_folder(const std::string& /*libraryPath*/,
                                const std::string& /*folderPath*/) {
  return not_implemented("vorn_delete_folder");
}
Result<Json> vorn_workspace_exists(const std::string& /*libraryPath*/) {
  return not_implemented("vorn_workspace_exists");
}
Result<Json> vorn_ensure_workspace(const std::string& /*libraryPath*/) {
  return not_implemented("vorn_ensure_workspace");
}
Result<Json> vorn_read_text_file(const std::string& /*path*/) {
  return not_implemented("vorn_read_text_file");
}
Result<Json> vorn_write_text_file(const std::string& /*path*/, const std::string& /*contents*/) {
  return not_implemented("vorn_write_text_file");
}
Result<Json> vorn_read_binary_file(const std::string& /*path*/) {
  return not_implemented("vorn_read_binary_file");
}
Result<Json> vorn_write_binary_file(const std::string& /*path*/, const Bytes& /*bytes*/) {
  return not_implemented("vorn_write_binary_file");
}
Result<Json> vorn_copy_file(const std::string& /*source*/, const std::string& /*destination*/) {
  return not_implemented("vorn_copy_file");
}
Result<Json> vorn_read_asset(const std::string& /*baseDir*/, const std::string& /*relativePath*/) {
  return not_implemented("vorn_read_asset");
}
Result<Json> vorn_write_asset(const std::string& /*baseDir*/, const std::string& /*relativePath*/,
                              const Bytes& /*bytes*/) {
  return not_implemented("vorn_write_asset");
}
Result<Json> vorn_ensure_directory(const std::string& /*path*/) {
  return not_implemented("vorn_ensure_directory");
}
Result<Json> vorn_list_directory(const std::string& /*path*/) {
  return not_implemented("vorn_list_directory");
}
Result<Json> vorn_get_file_mtime(const std::string& /*path*/) {
  return not_implemented("vorn_get_file_mtime");
}

constexpr CommandEntry kRows[] = {
    VORN_SYNC(vorn_list_items, "libraryPath", "seedIfEmpty"),
    VORN_SYNC(vorn_create_item, "libraryPath", "kind"),
    VORN_SYNC(vorn_create_item_in_folder, "libraryPath", "kind", "folderPath"),
    VORN_SYNC(vorn_update_document, "libraryPath", "id", "document"),
    VORN_SYNC(vorn_rename_item, "libraryPath", "id", "newName"),
    VORN_SYNC(vorn_copy_item, "libraryPath", "id", "targetFolder"),
    VORN_SYNC(vorn_move_item, "libraryPath", "id", "targetFolder"),
    VORN_SYNC(vorn_delete_item, "libraryPath", "id"),
    VORN_SYNC(vorn_reveal_item, "libraryPath", "id"),
    VORN_SYNC(vorn_check_document_for_external_changes, "libraryPath", "libraryId", "id",
              "knownMtime"),
    VORN_SYNC(vorn_list_folders, "libraryPath"),
    VORN_SYNC(vorn_list_folder_contents, "libraryPath", "folderPath"),
    VORN_SYNC(vorn_count_folder_children, "libraryPath", "folderPath"),
    VORN_SYNC(vorn_create_folder, "libraryPath", "folderPath"),
    VORN_SYNC(vorn_rename_folder, "libraryPath", "oldFolderPath", "newName"),
    VORN_SYNC(vorn_move_folder, "libraryPath", "folderPath", "targetParent"),
    VORN_SYNC(vorn_delete_folder, "libraryPath", "folderPath"),
    VORN_SYNC(vorn_workspace_exists, "libraryPath"),
    VORN_SYNC(vorn_ensure_workspace, "libraryPath"),
    VORN_SYNC(vorn_read_text_file, "path"),
    VORN_SYNC(vorn_write_text_file, "path", "contents"),
    VORN_SYNC(vorn_read_binary_file, "path"),
    VORN_SYNC(vorn_write_binary_file, "path", "bytes"),
    VORN_SYNC(vorn_copy_file, "source", "destination"),
    VORN_SYNC(vorn_read_asset, "baseDir", "relativePath"),
    VORN_SYNC(vorn_write_asset, "baseDir", "relativePath", "bytes"),
    VORN_SYNC(vorn_ensure_directory, "path"),
    VORN_SYNC(vorn_list_directory, "path"),
    VORN_SYNC(vorn_get_file_mtime, "path"),
};

}  // namespace library

std::span<const CommandEntry> library_command_rows() { return library::kRows; }

}  // namespace vorn::commands
