// Command bodies: Library items, folders and plain files.
#include "app/commands/command_kit.h"
#include "app/commands/services.h"
#include "app/documents/documents.h"

namespace vorn::commands {
namespace library {

// The vorn:: prefix picks the document function. Without it the name would find this function
// first and the call would recurse without end; the same goes for the other bodies here that share
// name and parameters with their target. An absent seedIfEmpty is passed on as an empty optional,
// so "not given" and false stay distinct and the callee settles the default.
Result<std::vector<LibraryItem>> vorn_list_items(const std::string& libraryPath,
                                                 std::optional<bool> seedIfEmpty) {
  return vorn::vorn_list_items(libraryPath, seedIfEmpty);
}

Result<std::vector<ItemSummary>> vorn_list_item_summaries(const std::string& libraryPath,
                                                          std::optional<bool> seedIfEmpty) {
  return vorn::vorn_list_item_summaries(libraryPath, seedIfEmpty);
}
// The document function answers with text, and raw_json turns that text into the reply. No
// LibraryItem values are built in this body, unlike in vorn_list_items.
Result<ReplyJson> vorn_read_items(const std::string& libraryPath,
                                  const std::vector<std::string>& ids) {
  auto text = vorn::vorn_read_items_text(libraryPath, ids);
  // This test has to come before *text, because a failed result holds no text to wrap. The
  // callee's error is moved out and returned unchanged.
  if (!text) return std::move(text).error();
  return raw_json(*text);
}

Result<LibraryItem> vorn_create_item(const std::string& libraryPath, const std::string& kind) {
  return vorn::vorn_create_item(libraryPath, kind);
}
Result<LibraryItem> vorn_create_item_in_folder(const std::string& libraryPath,
                                               const std::string& kind,
                                               const std::string& folderPath) {
  return vorn::vorn_create_item_in_folder(libraryPath, kind, folderPath);
}
// Writes directly through the document function, with no ReviewContext involved. Changes that
// should wait for the user's decision go through vorn_submit_document_update in the review
// commands instead. LibraryDocumentsAdapter::update_document calls the same target, so a change in
// its behaviour reaches the review queue too.
Status vorn_update_document(const std::string& libraryPath, const std::string& id,
                            const DocumentPayload& document) {
  return vorn::vorn_update_document(libraryPath, id, document);
}
Status vorn_rename_item(const std::string& libraryPath, const std::string& id,
                        const std::string& newName) {
  return vorn::vorn_rename_item(libraryPath, id, newName);
}
Result<LibraryItem> vorn_copy_item(const std::string& libraryPath, const std::string& id,
                                   const std::string& targetFolder) {
  return vorn::vorn_copy_item(libraryPath, id, targetFolder);
}
// A move hands back a string on success, where rename and delete report a bare Status. Narrowing
// this to Status would lose that value for the caller.
Result<std::string> vorn_move_item(const std::string& libraryPath, const std::string& id,
                                   const std::string& targetFolder) {
  return vorn::vorn_move_item(libraryPath, id, targetFolder);
}
Status vorn_delete_item(const std::string& libraryPath, const std::string& id) {
  return vorn::vorn_delete_item(libraryPath, id);
}
// The file manager is reached over the session bus, not through the application.
Status vorn_reveal_item(AppHandle& /*app*/, const std::string& libraryPath, const std::string& id) {
  return vorn::vorn_reveal_item(libraryPath, id);
}
// Supplies the document function with a way to file an update for review, so that the function
// itself needs neither the AppHandle nor a ReviewContext. Success with an empty optional is an
// outcome of its own, separate from an error.
Result<std::optional<std::string>> vorn_check_document_for_external_changes(
    AppHandle& app, const std::string& libraryPath, const std::string& libraryId,
    const std::string& id, const std::string& knownMtime) {
  // The capture refers to the caller's AppHandle, so submit may be called only while that handle
  // is alive. Passing it down for the length of this call meets that; storing it for later would
  // not.
  const SubmitDocumentUpdateFn submit =
      [&app](const std::string& library_path, const std::string& library_id,
             const std::string& item_id, const DocumentPayload& document,
             const std::string& source) {
        // The context is built anew for each submission, and from a real handle, so it carries an
        // event sink. With nullptr here the update would still be submitted, but the context would
        // have nothing to emit through.
        return ::vorn::review::vorn_submit_document_update(review_context(&app), library_path,
                                                           library_id, item_id, document, source);
      };
  return vorn::vorn_check_document_for_external_changes(submit, libraryPath, libraryId, id,
                                                        knownMtime);
}
Result<std::vector<std::string>> vorn_list_folders(const std::string& libraryPath) {
  return vorn::vorn_list_folders(libraryPath);
}
Result<FolderContents> vorn_list_folder_contents(const std::string& libraryPath,
                                                 const std::string& folderPath) {
  return vorn::vorn_list_folder_contents(libraryPath, folderPath);
}
Result<FolderChildCounts> vorn_count_folder_children(const std::string& libraryPath,
                                                     const std::string& folderPath) {
  return vorn::vorn_count_folder_children(libraryPath, folderPath);
}
Status vorn_create_folder(const std::string& libraryPath, const std::string& folderPath) {
  return vorn::vorn_create_folder(libraryPath, folderPath);
}
// The three parameters are all strings, so the compiler accepts them in any order. Keep
// libraryPath, oldFolderPath, newName in step between the signature, the call and the row in
// kRows.
Result<std::string> vorn_rename_folder(const std::string& libraryPath,
                                       const std::string& oldFolderPath,
                                       const std::string& newName) {
  return vorn::vorn_rename_folder(libraryPath, oldFolderPath, newName);
}
Result<std::string> vorn_move_folder(const std::string& libraryPath, const std::string& folderPath,
                                     const std::string& targetParent) {
  return vorn::vorn_move_folder(libraryPath, folderPath, targetParent);
}
Status vorn_delete_folder(const std::string& libraryPath, const std::string& folderPath) {
  return vorn::vorn_delete_folder(libraryPath, folderPath);
}
// There are two levels of yes and no here: a failed Result means the question could not be
// answered, while false inside a successful one is the answer. Testing the Result itself, as
// vorn_read_items does with its text, checks only the first level.
Result<bool> vorn_workspace_exists(const std::string& libraryPath) {
  return vorn::vorn_workspace_exists(libraryPath);
}
Status vorn_ensure_workspace(const std::string& libraryPath) {
  return vorn::vorn_ensure_workspace(libraryPath);
}
// From here to vorn_get_file_mtime the commands work on paths rather than on a library and an item
// id. No library is handed to the document functions, so they cannot resolve these paths against
// one on the strength of their arguments.
Result<std::string> vorn_read_text_file(const std::string& path) {
  return vorn::vorn_read_text_file(path);
}
Status vorn_write_text_file(const std::string& path, const std::string& contents) {
  return vorn::vorn_write_text_file(path, contents);
}
Result<Bytes> vorn_read_binary_file(const std::string& path) {
  return vorn::vorn_read_binary_file(path);
}
Status vorn_write_binary_file(const std::string& path, const Bytes& bytes) {
  return vorn::vorn_write_binary_file(path, bytes);
}
// Source comes first and destination second. Both are strings, so a swapped call would compile and
// copy the wrong way round.
Status vorn_copy_file(const std::string& source, const std::string& destination) {
  return vorn::vorn_copy_file(source, destination);
}
// The two parts of the path are passed on separately and not joined here, so the document function
// can still tell the base folder from the part that is relative to it. Joining them first would
// lose that distinction.
Result<Bytes> vorn_read_asset(const std::string& baseDir, const std::string& relativePath) {
  return vorn::vorn_read_asset(baseDir, relativePath);
}
Status vorn_write_asset(const std::string& baseDir, const std::string& relativePath,
                        const Bytes& bytes) {
  return vorn::vorn_write_asset(baseDir, relativePath, bytes);
}
Status vorn_ensure_directory(const std::string& path) { return vorn::vorn_ensure_directory(path); }
Result<DirectoryListing> vorn_list_directory(const std::string& path) {
  return vorn::vorn_list_directory(path);
}
// The time comes back as a string, the same type that vorn_check_document_for_external_changes
// takes as knownMtime, so it needs no conversion between the two.
Result<std::string> vorn_get_file_mtime(const std::string& path) {
  return vorn::vorn_get_file_mtime(path);
}

// A row pairs a body with the names of its arguments, in parameter order. An AppHandle gets no
// name: vorn_reveal_item takes a handle, libraryPath and id, but its row lists just "libraryPath"
// and "id". When a body gains, loses or reorders a parameter, its row must change with it, and a
// new body needs a row to be part of the group's span.
constexpr CommandEntry kRows[] = {
    VORN_SYNC(vorn_list_items, "libraryPath", "seedIfEmpty"),
    VORN_SYNC(vorn_list_item_summaries, "libraryPath", "seedIfEmpty"),
    VORN_SYNC(vorn_read_items, "libraryPath", "ids"),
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

// The span only points at kRows and copies nothing. That holds up because the array sits at
// namespace scope and lives as long as the program. The length is taken from the array, so a new
// row needs no change here.
std::span<const CommandEntry> library_command_rows() { return library::kRows; }

}  // namespace vorn::commands
