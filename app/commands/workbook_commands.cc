// Command bodies: Workbook files, their sessions and the documents inside them.
#include "app/commands/command_kit.h"
#include "app/commands/services.h"

namespace vorn::commands {
namespace workbook {

namespace wb = ::vorn::workbook;

// The wb:: prefix matters in these bodies. Each has the name of the function it forwards to, so an
// unqualified call with the same arguments would find the body itself and recurse without end.
Result<std::string> vorn_create_workbook(const std::string& path, const std::string& name) {
  return wb::vorn_create_workbook(path, name);
}
// Opening is given no application handle, so any event the workbook layer raises during it is
// dropped. A password that is left out or null arrives as an empty optional, not as an empty
// string.
Result<std::string> vorn_open_workbook(const std::string& path,
                                       const std::optional<std::string>& password) {
  return wb::vorn_open_workbook(workbook_env(nullptr), path, password);
}
// Unlike most bodies here, this one takes the application handle and passes it on, so events
// raised while saving reach the page. The handle is not an argument of the page, which sends only
// the three keys in the row.
Result<ReplyJson> vorn_save_workbook(AppHandle& app, const std::string& tempPath,
                                     const std::string& destPath,
                                     const std::optional<std::string>& knownMtime) {
  auto r = wb::vorn_save_workbook(workbook_env(&app), tempPath, destPath, knownMtime);
  // The layer's result holds another type than the reply, so the error cannot be returned as it
  // is; it is moved out and wrapped again with its text unchanged.
  if (!r) return std::move(r).error();
  return wb::workbook_save_result_json(*r);
}
// Events go to the application here too. knownMtime is required, while saving accepts a call
// without it, so a poll that leaves it out is refused during decoding and never reaches the layer.
Result<ReplyJson> vorn_check_workbook_for_external_changes(AppHandle& app,
                                                           const std::string& workbookPath,
                                                           const std::string& contentDir,
                                                           const std::string& knownMtime) {
  auto r = wb::vorn_check_workbook_for_external_changes(workbook_env(&app), workbookPath,
                                                        contentDir, knownMtime);
  if (!r) return std::move(r).error();
  return wb::workbook_poll_result_json(*r);
}
// Replies null once the layer returns; nothing the call reports is passed on, so the page cannot
// learn from the reply whether a session was open under that path.
Status vorn_close_workbook(const std::string& tempPath) {
  wb::vorn_close_workbook(workbook_env(nullptr), tempPath);
  return {};
}
Status vorn_close_all_workbooks() {
  wb::vorn_close_all_workbooks(workbook_env(nullptr));
  return {};
}
Status vorn_delete_failed_workbook(const std::string& path) {
  return wb::vorn_delete_failed_workbook(path);
}
Result<bool> vorn_is_workbook_encrypted(const std::string& path) {
  return wb::vorn_is_workbook_encrypted(path);
}
Status vorn_encrypt_workbook(const std::string& path, const std::string& password) {
  return wb::vorn_encrypt_workbook(path, password);
}
Status vorn_decrypt_workbook(const std::string& path, const std::string& password) {
  return wb::vorn_decrypt_workbook(path, password);
}
// The password is optional here, whereas encrypting and decrypting require the key. The layer
// decides what to do when it is absent.
Status vorn_export_workbook(const std::string& workbookPath, const std::string& destFolder,
                            const std::optional<std::string>& password) {
  return wb::vorn_export_workbook(workbookPath, destFolder, password);
}
Status vorn_import_folder(const std::string& folderPath, const std::string& workbookPath) {
  return wb::vorn_import_folder(folderPath, workbookPath);
}
// An empty optional is sent as null, which the page must tell apart from an error: null is a
// successful read that found no manifest to return.
Result<std::optional<WorkbookManifest>> vorn_read_manifest(const std::string& tempPath) {
  return wb::vorn_read_manifest(tempPath);
}
// The manifest is decoded into its record before this runs, so a malformed one is refused without
// touching the session. A path with no open session is refused by the layer with its own text.
Status vorn_write_manifest(const std::string& tempPath, const WorkbookManifest& manifest) {
  return wb::vorn_write_manifest(tempPath, manifest);
}
Result<std::vector<std::string>> vorn_scan_workbook_documents(const std::string& tempPath) {
  return wb::vorn_scan_workbook_documents(tempPath);
}
Result<std::vector<LibraryItem>> vorn_list_workbook_documents(const std::string& contentDir) {
  return wb::vorn_list_workbook_documents(workbook_env(nullptr), contentDir);
}
Result<LibraryItem> vorn_create_workbook_document(const std::string& contentDir,
                                                  const std::string& kind,
                                                  const std::optional<std::string>& name) {
  return wb::vorn_create_workbook_document(workbook_env(nullptr), contentDir, kind, name);
}
// All but the last parameter are plain strings, so the compiler cannot catch a swapped source and
// destination. Keep the order the same in this signature, in the forwarded call and in the row's
// keys.
Result<LibraryItem> vorn_copy_document_between_workbooks(
    const std::string& sourceContentDir, const std::string& sourceDocId,
    const std::string& destContentDir, const std::optional<std::string>& newName) {
  return wb::vorn_copy_document_between_workbooks(workbook_env(nullptr), sourceContentDir,
                                                  sourceDocId, destContentDir, newName);
}
// The document must decode as a whole record: a missing field such as tags is refused before the
// body, so this cannot be used to send just the changed fields.
Status vorn_update_workbook_document(const std::string& contentDir, const std::string& docId,
                                     const DocumentPayload& document) {
  return wb::vorn_update_workbook_document(workbook_env(nullptr), contentDir, docId, document);
}
// No environment is passed, so unlike an update, a rename or a delete hands the layer neither the
// review queue nor a way to send events.
Status vorn_rename_workbook_document(const std::string& contentDir, const std::string& docId,
                                     const std::string& newName) {
  return wb::vorn_rename_workbook_document(contentDir, docId, newName);
}
Status vorn_delete_workbook_document(const std::string& contentDir, const std::string& docId) {
  return wb::vorn_delete_workbook_document(contentDir, docId);
}
// Schemas travel as ordered values: their column order is data.
Result<OrderedJson> vorn_read_workbook_schema(const std::string& contentDir,
                                              const std::string& docId) {
  return wb::vorn_read_workbook_schema(contentDir, docId);
}
// The ordered type has to be kept all the way through. With one that sorts its keys, a schema with
// the columns name, age would be written back as age, name.
Status vorn_write_workbook_schema(const std::string& contentDir, const std::string& docId,
                                  const OrderedJson& schema) {
  return wb::vorn_write_workbook_schema(contentDir, docId, schema);
}
Result<Json> vorn_read_workbook_views(const std::string& contentDir, const std::string& docId) {
  return wb::vorn_read_workbook_views(contentDir, docId);
}
// The views are taken as any JSON value and not checked here; null counts as a value, but the key
// itself must be present. The other writers below that take plain Json follow the same rule.
Status vorn_write_workbook_views(const std::string& contentDir, const std::string& docId,
                                 const Json& views) {
  return wb::vorn_write_workbook_views(contentDir, docId, views);
}
Result<Json> vorn_read_workbook_ui_schema(const std::string& contentDir, const std::string& docId) {
  return wb::vorn_read_workbook_ui_schema(contentDir, docId);
}
Status vorn_write_workbook_ui_schema(const std::string& contentDir, const std::string& docId,
                                     const Json& uiSchema) {
  return wb::vorn_write_workbook_ui_schema(contentDir, docId, uiSchema);
}
Result<Json> vorn_read_workbook_form(const std::string& contentDir, const std::string& docId) {
  return wb::vorn_read_workbook_form(contentDir, docId);
}
Status vorn_write_workbook_form(const std::string& contentDir, const std::string& docId,
                                const Json& data) {
  return wb::vorn_write_workbook_form(contentDir, docId, data);
}
Result<Json> vorn_read_workbook_history(const std::string& contentDir, const std::string& docId) {
  return wb::vorn_read_workbook_history(contentDir, docId);
}
Status vorn_write_workbook_history(const std::string& contentDir, const std::string& docId,
                                   const Json& history) {
  return wb::vorn_write_workbook_history(contentDir, docId, history);
}
Result<Json> vorn_read_workbook_comments(const std::string& contentDir, const std::string& docId) {
  return wb::vorn_read_workbook_comments(contentDir, docId);
}
// Of the bodies that write one part of a document, such as views, form or history, only this one
// passes the environment. `expected` may be left out, and is handed on beside the new comments for
// the layer to act on.
Status vorn_write_workbook_comments(const std::string& contentDir, const std::string& docId,
                                    const Json& comments, std::optional<Json> expected) {
  return wb::vorn_write_workbook_comments(workbook_env(nullptr), contentDir, docId, comments,
                                          expected);
}
Result<Json> vorn_read_workbook_sync_config(const std::string& contentDir,
                                            const std::string& docId) {
  return wb::vorn_read_workbook_sync_config(contentDir, docId);
}
Status vorn_write_workbook_sync_config(const std::string& contentDir, const std::string& docId,
                                       const Json& config) {
  return wb::vorn_write_workbook_sync_config(contentDir, docId, config);
}

// Keys are matched to parameters by position, after any handles, so they must follow the
// signature: saving has four parameters but three keys. Swapping contentDir and docId would still
// compile and hand each string to the wrong parameter. All rows are synchronous, so the caller
// waits until the body is done, even for a long save or import.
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
    VORN_SYNC(vorn_write_workbook_comments, "contentDir", "docId", "comments", "expected"),
    VORN_SYNC(vorn_read_workbook_sync_config, "contentDir", "docId"),
    VORN_SYNC(vorn_write_workbook_sync_config, "contentDir", "docId", "config"),
};

}  // namespace workbook

// The span points at a constant array that lives as long as the program, so it may be kept. Adding
// or removing a row also changes the expected table and the total count in the command tests.
std::span<const CommandEntry> workbook_command_rows() { return workbook::kRows; }

}  // namespace vorn::commands
