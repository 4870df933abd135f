// Inside the remote libraries: helpers the module's sources share. Not for other subsystems.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "app/remote/remote.h"
#include "fmt/format.h"

namespace vorn::remote {

// sharepoint-account.json: written pretty (all four keys), removed when present.
Status write_account_file(const std::string& app_dir, const SharePointAccountInfo& account);
Status remove_account_file(const std::string& app_dir);

// The user-facing text of a storage failure. An expired sign-in met while renewing a refused
// token is told as it is, so that its text stands at the start as everywhere else.
inline Error storage_failure(const storage::Error& error) {
  if (error.message().starts_with(kExpiredSignIn)) return make_error(error.message());
  return make_error(error.to_string());
}

// Forgets the refused session of `app_dir` once a sign-in succeeded there.
void forget_refused_session(RemoteContext& ctx, const std::string& app_dir);

// A storage result's value, or its failure text.
template <class T>
Result<T> or_text(storage::Result<T> result) {
  if (!result) return storage_failure(result.error());
  return std::move(result).value();
}
inline Status or_text(storage::Result<void> result) {
  if (!result) return storage_failure(result.error());
  return {};
}
// Success without the value (a write's metadata), or the failure text.
template <class T>
Status succeeded(storage::Result<T> result) {
  if (!result) return storage_failure(result.error());
  return {};
}

// The whole content of the remote file at `path`, brought down through a temporary file (never
// gathered in memory on its way); the layer's read error on failure.
storage::Result<std::string> download_content(const storage::Operator& op, const std::string& path);

// "An item named "X" already exists": the refusal of a create or rename onto a taken name.
std::string name_taken_text(std::string_view file_name);

// Fails with name_taken_text when `path` names an item; goes on when the stat finds nothing.
Status require_free_path(const storage::Operator& op, const std::string& path,
                         std::string_view file_name);

// A LibraryItem with an empty document, stamped with the current time.
LibraryItem new_remote_item(std::string id, std::string name, ItemKind kind);

// The version of a note just written here (its ETag and text): the next save is made against it.
void remember_note_version(const RemoteLibraryInfo& remote, const std::string& path,
                           const std::optional<std::string>& etag, const std::string& text);

// A deleted note has no version to save against; a renamed one keeps the text it was read with
// under its new path and the version the service gives it there (none: the next save is blind,
// as for a note never read).
void forget_note_version(const RemoteLibraryInfo& remote, const std::string& path);
void move_note_version(const RemoteLibraryInfo& remote, const std::string& from,
                       const std::string& to, const std::optional<std::string>& etag);

}  // namespace vorn::remote
