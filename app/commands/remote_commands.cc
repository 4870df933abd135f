// Command bodies: Remote libraries and the SharePoint sign-in. Each body hands its decoded
// arguments to the remote libraries (app/remote) with the program's remote context.
#include "app/commands/command_kit.h"
#include "app/commands/services.h"
#include "app/remote/remote.h"
#include "app/review/review.h"

namespace vorn::commands {
namespace remote {

using vorn::remote::process_context;

// The target is written out as vorn::remote:: because a bare remote:: means vorn::commands::remote
// inside this namespace, and the call would land in this function again. No remote context is
// passed: the config is looked up from appDir alone.
Result<vorn::remote::SharePointConfig> vorn_sharepoint_get_config(const std::string& appDir) {
  return vorn::remote::vorn_sharepoint_get_config(appDir);
}
// Either id may be missing. It is then forwarded as an empty optional and not as an empty string,
// so the callee can tell "not given" from "given but blank".
Result<vorn::remote::SharePointConfig> vorn_sharepoint_set_config(
    const std::string& appDir, const std::optional<std::string>& clientId,
    const std::optional<std::string>& tenantId) {
  return vorn::remote::vorn_sharepoint_set_config(appDir, clientId, tenantId);
}
// Signing out gets just the credentials part of the remote context, not the whole of it as signing
// in does.
Status vorn_sharepoint_sign_out(const std::string& appDir) {
  return vorn::remote::vorn_sharepoint_sign_out(process_context().credentials(), appDir);
}
// Having no account is a success with an empty optional, not an error. vorn_sharepoint_sign_in
// returns the same account type without the optional, so there a success always comes with an
// account.
Result<std::optional<vorn::remote::SharePointAccountInfo>> vorn_sharepoint_get_account(
    const std::string& appDir) {
  return vorn::remote::vorn_sharepoint_get_account(appDir);
}
Result<vorn::remote::SharePointAccountInfo> vorn_sharepoint_sign_in(const std::string& appDir) {
  return vorn::remote::vorn_sharepoint_sign_in(process_context(), appDir);
}
Result<vorn::remote::ResolvedRemoteLibrary> vorn_sharepoint_resolve_url(const std::string& appDir,
                                                                        const std::string& url) {
  return vorn::remote::vorn_sharepoint_resolve_url(process_context(), appDir, url);
}
// The library is described anew by the caller in each such call: appDir and the RemoteLibraryInfo
// come in as arguments, while process_context() supplies what the program shares between calls.
// This body keeps nothing from one call to the next.
Result<std::vector<LibraryItem>> vorn_remote_list_items(const std::string& appDir,
                                                        const RemoteLibraryInfo& remote,
                                                        const std::string& path) {
  return vorn::remote::vorn_remote_list_items(process_context(), appDir, remote, path);
}
Result<std::string> vorn_remote_read_note(const std::string& appDir,
                                          const RemoteLibraryInfo& remote,
                                          const std::string& path) {
  return vorn::remote::vorn_remote_read_note(process_context(), appDir, remote, path);
}
// When this fails because the note changed on SharePoint, the caller can follow up with
// vorn_remote_note_proposal, using the same appDir, remote and path. The Status itself carries no
// folder to review.
Status vorn_remote_save_note(const std::string& appDir, const RemoteLibraryInfo& remote,
                             const std::string& path, const std::string& markdown) {
  return vorn::remote::vorn_remote_save_note(process_context(), appDir, remote, path, markdown);
}
// After a save refused because a colleague changed the note on SharePoint: the folder where
// their changes wait for review, against the user's text kept there under the note's path (the
// review commands take it as the library); null when nothing waits.
Result<std::optional<std::string>> vorn_remote_note_proposal(const std::string& appDir,
                                                             const RemoteLibraryInfo& remote,
                                                             const std::string& path) {
  // The folder depends on appDir and remote but not on the note, so notes of one remote library
  // share it. The note's path is what picks out the pending update inside it.
  const auto folder = vorn::remote::remote_note_review_folder(appDir, remote);
  auto pending = vorn::review::read_pending_update(folder, path);
  // Two separate questions are asked in order. First, whether the read worked at all; only then
  // may *pending be looked at, to see whether it holds an update. Swapping the tests would look
  // inside a failed result.
  if (!pending) return std::move(pending).error();
  // Nothing waiting is a success without a value. The optional is spelled out so that the Result
  // holds an empty optional and not an error.
  if (!*pending) return std::optional<std::string>();
  // The update that was read serves just to show that one exists. The reply is the folder, and the
  // caller passes it to the review commands as libraryPath, with the note's path as the id.
  return std::optional<std::string>(folder.string());
}
Result<LibraryItem> vorn_remote_create_note(const std::string& appDir,
                                            const RemoteLibraryInfo& remote,
                                            const std::string& folderPath,
                                            const std::string& name) {
  return vorn::remote::vorn_remote_create_note(process_context(), appDir, remote, folderPath, name);
}
Result<LibraryItem> vorn_remote_create_workbook(const std::string& appDir,
                                                const RemoteLibraryInfo& remote,
                                                const std::string& folderPath,
                                                const std::string& name) {
  return vorn::remote::vorn_remote_create_workbook(process_context(), appDir, remote, folderPath,
                                                   name);
}
// Whether the item is a note is the caller's word: isNote goes through as given and is not checked
// against the path here.
Result<LibraryItem> vorn_remote_rename_item(const std::string& appDir,
                                            const RemoteLibraryInfo& remote,
                                            const std::string& path, const std::string& newName,
                                            bool isNote) {
  return vorn::remote::vorn_remote_rename_item(process_context(), appDir, remote, path, newName,
                                               isNote);
}
Status vorn_remote_delete_item(const std::string& appDir, const RemoteLibraryInfo& remote,
                               const std::string& path) {
  return vorn::remote::vorn_remote_delete_item(process_context(), appDir, remote, path);
}
Status vorn_remote_ensure_dir(const std::string& appDir, const RemoteLibraryInfo& remote,
                              const std::string& path) {
  return vorn::remote::vorn_remote_ensure_dir(process_context(), appDir, remote, path);
}
Result<Bytes> vorn_remote_read_bytes(const std::string& appDir, const RemoteLibraryInfo& remote,
                                     const std::string& path) {
  return vorn::remote::vorn_remote_read_bytes(process_context(), appDir, remote, path);
}
// The target is given as a folder and a name, while vorn_remote_read_bytes takes a single path.
// Callers that write and then read back have to put the two parts together themselves.
Status vorn_remote_write_bytes(const std::string& appDir, const RemoteLibraryInfo& remote,
                               const std::string& folderPath, const std::string& name,
                               const Bytes& bytes) {
  return vorn::remote::vorn_remote_write_bytes(process_context(), appDir, remote, folderPath, name,
                                               bytes);
}
// Takes the same arguments as vorn_remote_write_bytes but goes to a different remote function and
// returns a LibraryItem, so the two are not interchangeable for a caller that needs the item
// afterwards.
Result<LibraryItem> vorn_remote_write_workbook_bytes(const std::string& appDir,
                                                     const RemoteLibraryInfo& remote,
                                                     const std::string& folderPath,
                                                     const std::string& name, const Bytes& bytes) {
  return vorn::remote::vorn_remote_write_workbook_bytes(process_context(), appDir, remote,
                                                        folderPath, name, bytes);
}
// A success may come without a value, which keeps "no contents" apart from both an error and an
// empty string.
Result<std::optional<std::string>> vorn_remote_read_library_metadata(
    const std::string& appDir, const RemoteLibraryInfo& remote, const std::string& fileName) {
  return vorn::remote::vorn_remote_read_library_metadata(process_context(), appDir, remote,
                                                         fileName);
}
Status vorn_remote_write_library_metadata(const std::string& appDir,
                                          const RemoteLibraryInfo& remote,
                                          const std::string& fileName,
                                          const std::string& contents) {
  return vorn::remote::vorn_remote_write_library_metadata(process_context(), appDir, remote,
                                                          fileName, contents);
}
// A missing password is forwarded as an empty optional, distinct from a password that is the empty
// string.
Result<std::string> vorn_remote_open_workbook(const std::string& appDir,
                                              const RemoteLibraryInfo& remote,
                                              const std::string& path,
                                              const std::optional<std::string>& password) {
  return vorn::remote::vorn_remote_open_workbook(process_context(), appDir, remote, path, password);
}
// The caller names just the temporary file. Neither appDir nor the remote library is passed, so
// the remote function has to work out where the workbook belongs from tempPath and what the
// context and the environment give it.
Result<ReplyJson> vorn_remote_save_workbook(AppHandle& app, const std::string& tempPath) {
  auto saved =
      vorn::remote::vorn_remote_save_workbook(process_context(), workbook_env(&app), tempPath);
  // The result may be read only after this test. On failure the remote function's error is
  // returned as it is, and no JSON is built.
  if (!saved) return std::move(saved).error();
  return workbook::remote_workbook_save_result_json(*saved);
}

// The VORN_ASYNC rows are exactly the bodies that pass the whole process_context() on. The five
// VORN_SYNC ones do without it: the two config commands, the account lookup and the note proposal
// take no context, and sign-out takes just the credentials. A body that starts to use the full
// context should move to VORN_ASYNC to keep this split. As elsewhere, the AppHandle of
// vorn_remote_save_workbook has no name in its row.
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
    VORN_SYNC(vorn_remote_note_proposal, "appDir", "remote", "path"),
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

// From here, remote:: finds vorn::commands::remote before vorn::remote, which is why the short
// form reaches the table above. The span refers to that static array and owns nothing.
std::span<const CommandEntry> remote_command_rows() { return remote::kRows; }

}  // namespace vorn::commands
