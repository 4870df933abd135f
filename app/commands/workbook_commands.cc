// Command bodies: Workbook files, their sessions and the documents inside them.
// Each body receives its decoded arguments; replace the body with the call of its service.
#include "app/commands/command_kit.h"

namespace vorn::commands {
namespace workbook {

Result<Json> vorn_create_workbook(const std::string& /*path*/, const std::string& /*name*/) {
  return not_implemented("vorn_create_workbook");
}
Result<Json> vorn_open_workbook(const std::string& /*path*/,
                                const std::optional<std::string>& /*password*/) {
  return not_implemented("vorn_open_workbook");
}
Result<Json> vorn_save_workbook(AppHandle& /*app*/, const std::string& /*tempPath*/,
                                const std::string& /*destPath*/,
                                const std::optional<std::string>& /*knownMtime*/) {
  return not_implemented("vorn_save_workbook");
}
Result<Json> vorn_check_workbook_for_external_changes(AppHandle& /*app*/,
                                                      const std::string& /*workbookPath*/,
                                                      const std::string& /*contentDir*/,
                                                      const std::string& /*knownMtime*/) {
  return not_implemented("vorn_check_workbook_for_external_changes");
}
Result<Json> vorn_close_workbook(const std::string& /*tempPath*/) {
  return not_implemented("vorn_close_workbook");
}
Result<Json> vorn_close_all_workbooks() { return not_implemented("vorn_close_all_workbooks"); }
Result<Json> vorn_delete_failed_workbook(const std::string& /*path*/) {
  return not_implemented("vorn_delete_failed_workbook");
}
Result<Json> vorn_is_workbook_encrypted(const std::string& /*path*/) {
  return not_implemented("vorn_is_workbook_encrypted");
}
Result<Json> vorn_encrypt_workbook(const std::string& /*path*/, const std::string& /*password*/) {
  return not_implemented("vorn_encrypt_workbook");
}
Result<Json> vorn_decrypt_workbook(const std::string& /*path*/, const std::string& /*password*/) {
  return not_implemented("vorn_decrypt_workbook");
}
Result<Json> vorn_export_workbook(const std::string& /*workbookPath*/,
                                  const std::string& /*destFolder*/,
                                  const std::optional<std::string>& /*password*/) {
  return not_implemented("vorn_export_workbook");
}
Result<Json> vorn_import_folder(const std::string& /*folderPath*/,
                                const std::string& /*workbookPath*/) {
  return not_implemented("vorn_import_folder");
}
Result<Json> vorn_read_manifest(const std::string& /*tempPath*/) {
  return not_implemented("vorn_read_manifest");
}
Result<Json> vorn_write_manifest(const std::string& /*tempPath*/,
                                 const WorkbookManifest& /*manifest*/) {
  return not_implemented("vorn_write_manifest");
}
Result<Json> vorn_scan_workbook_documents(const std::string& /*tempPath*/) {
  return not_implemented("vorn_scan_workbook_documents");
}
Result<Json> vorn_list_workbook_documents(const std::string& /*contentDir*/) {
  return not_implemented("vorn_list_workbook_documents");
}
Result<Json> vorn_create_workbook_document(const std::string& /*contentDir*/,
                                           const std::string& /*kind*/,
                                           const std::optional<std::string>& /*name*/) {
  return not_implemented("vorn_create_workbook_document");
}
Result<Json> vorn_copy_document_between_workbooks(const std::string& /*sourceContentDir*/,
                                                  const std::string& /*sourceDocId*/,
                                                  const std::string& /*destContentDir*/,
                                                  const std::optional<std::string>& /*newName*/) {
  return not_implemented("vorn_copy_document_between_workbooks");
}
Result<Json> vorn_update_workbook_document(const std::string& /*contentDir*/,
                                           const std::string& /*docId*/,
                                           const DocumentPayload& /*document*/) {
  return not_implemented("vorn_update_workbook_document");
}
Result<Json> vorn_rename_workbook_document(const std::string& /*contentDir*/,
                                           const std::string& /*docId*/,
                                           const std::string& /*newName*/) {
  return not_implemented("vorn_rename_workbook_document");
}
Result<Json> vorn_delete_workbook_document(const std::string& /*contentDir*/,
                                           const std::string& /*docId*/) {
  return not_implemented("vorn_delete_workbook_document");
}
Result<Json> vorn_read_workbook_schema(const std::string& /*contentDir*/,
                                       const std::string& /*docId*/) {
  return not_implemented("vorn_read_workbook_schema");
}
Result<Json> vorn_write_workbook_schema(const std::string& /*contentDir*/,
                                        const std::string& /*docId*/, const Json& /*schema*/) {
  return not_implemented("vorn_write_workbook_schema");
}
Result<Json> vorn_read_workbook_views(const std::string& /*contentDir*/,
                                      const std::string& /*docId*/) {
  return not_implemented("vorn_read_workbook_views");
}
Result<Json> vorn_write_workbook_views(const std::string& /*contentDir*/,
                                       const std::string& /*docId*/, const Json& /*views*/) {
  return not_implemented("vorn_write_workbook_views");
}
Result<Json> vorn_read_workbook_ui_schema(const std::string& /*contentDir*/,
                                          const std::string& /*docId*/) {
  return not_implemented("vorn_read_workbook_ui_schema");
}
Result<Json> vorn_write_workbook_ui_schema(const std::string& /*contentDir*/,
                                           const std::string& /*docId*/, const Json& /*uiSchema*/) {
  return not_implemented("vorn_write_workbook_ui_schema");
}
Result<Json> vorn_read_workbook_form(const std::string& /*contentDir*/,
                                     const std::string& /*docId*/) {
  return not_implemented("vorn_read_workbook_form");
}
Result<Json> vorn_write_workbook_form(const std::string& /*contentDir*/,
                                      const std::string& /*docId*/, const Json& /*data*/) {
  return not_implemented("vorn_write_workbook_form");
}
Result<Json> vorn_read_workbook_history(const std::string& /*contentDir*/,
                                        const std::string& /*docId*/) {
  return not_implemented("vorn_read_workbook_history");
}
Result<Json> vorn_write_workbook_history(const std::string& /*contentDir*/,
                                         const std::string& /*docId*/, const Json& /*history*/) {
  return not_implemented("vorn_write_workbook_history");
}
Result<Json> vorn_read_workbook_comments(const std::string& /*contentDir*/,
                                         const std::string& /*docId*/) {
  return not_implemented("vorn_read_workbook_comments");
}
Result<Json> vorn_write_workbook_comments(const std::string& /*contentDir*/,
                                          const std::string& /*docId*/, const Json& /*comments*/) {
  return not_implemented("vorn_write_workbook_comments");
}
Result<Json> vorn_read_workbook_sync_config(const std::string& /*contentDir*/,
                                            const std::string& /*docId*/) {
  return not_implemented("vorn_read_workbook_sync_config");
}
Result<Json> vorn_write_workbook_sync_config(const std::string& /*contentDir*/,
                                             const std::string& /*docId*/, const Json& /*config*/) {
  return not_implemented("vorn_write_workbook_sync_config");
}

constexpr CommandEntry kRows[] = {
    VORN_SYNC(vorn_create_workbook, "path", "name"),
    VORN_SYNC(vorn_open_workbook, "path", "password"),
    VORN_SYNC(vorn_save_workbook, "tempPath", "destPath", "knownMtime"),
    VORN_SYNC(vorn_check_workbook_for_external_changes, "workbookPath", "contentDir", "knownMtime"),
    VORN_SYNC(vorn_close_workbook, "tempPath"),
    VORN_SYNC(vorn_close_all_workbooks),
    VORN_SYNC(vorn_delete_failed_workbook, "path"),
    VORN_SYNC(vorn_is_workbook_encrypted, "path"),
    VORN_SYNC(vorn_encrypt_workbook, "path", "password"),
    VORN_SYNC(vorn_decrypt_workbook, "path", "password"),
    VORN_SYNC(vorn_export_workbook, "workbookPath", "destFolder", "password"),
    VORN_SYNC(vorn_import_folder, "folderPath", "workbookPath"),
    VORN_SYNC(vorn_read_manifest, "tempPath"),
    VORN_SYNC(vorn_write_manifest, "tempPath", "manifest"),
    VORN_SYNC(vorn_scan_workbook_documents, "tempPath"),
    VORN_SYNC(vorn_list_workbook_documents, "contentDir"),
    VORN_SYNC(vorn_create_workbook_document, "contentDir", "kind", "name"),
    VORN_SYNC(vorn_copy_document_between_workbooks, "sourceContentDir", "sourceDocId",
              "destContentDir", "newName"),
    VORN_SYNC(vorn_update_workbook_document, "contentDir", "docId", "document"),
    VORN_SYNC(vorn_rename_workbook_document, "contentDir", "docId", "newName"),
    VORN_SYNC(vorn_delete_workbook_document, "contentDir", "docId"),
    VORN_SYNC(vorn_read_workbook_schema, "contentDir", "docId"),
    VORN_SYNC(vorn_write_workbook_schema, "contentDir", "docId", "schema"),
    VORN_SYNC(vorn_read_workbook_views, "contentDir", "docId"),
    VORN_SYNC(vorn_write_workbook_views, "contentDir", "docId", "views"),
    VORN_SYNC(vorn_read_workbook_ui_schema, "contentDir", "docId"),
    VORN_SYNC(vorn_write_workbook_ui_schema, "contentDir", "docId", "uiSchema"),
    VORN_SYNC(vorn_read_workbook_form, "contentDir", "docId"),
    VORN_SYNC(vorn_write_workbook_form, "contentDir", "docId", "data"),
    VORN_SYNC(vorn_read_workbook_history, "contentDir", "docId"),
    VORN_SYNC(vorn_write_workbook_history, "contentDir", "docId", "history"),
    VORN_SYNC(vorn_read_workbook_comments, "contentDir", "docId"),
    VORN_SYNC(vorn_write_workbook_comments, "contentDir", "docId", "comments"),
    VORN_SYNC(vorn_read_workbook_sync_config, "contentDir", "docId"),
    VORN_SYNC(vorn_write_workbook_sync_config, "contentDir", "docId", "config"),
};

}  // namespace workbook

std::span<const CommandEntry> workbook_command_rows() { return workbook::kRows; }

}  // namespace vorn::commands
