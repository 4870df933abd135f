// Operations on a workbook file as a whole: create, import a folder, export, encrypt, decrypt and
// the removal of a workbook that a failed creation left behind.
#include "app/platform/trash.h"
#include "app/workbook/internal.h"
#include "app/workbook/workbook.h"

namespace vorn::workbook {

// Builds or rewrites whole workbook files, mostly by preparing the new contents aside and touching
// the workbook path last. Import gathers documents and a manifest in a temporary folder, then
// packs it; encrypting and decrypting share one loop that unpacks, repacks under the other
// password and swaps the file in. Import, that loop and deletion hold WorkbookFileLock while they
// work on the file. Creation refuses a path that already exists and returns the path it wrote.
Result<std::string> vorn_create_workbook(const std::string& path, const std::string& /*name*/) {
  if (metadata_readable(path)) return make_error("Workbook already exists");
  auto bytes = new_workbook_bytes();
  if (!bytes) return std::move(bytes).error();
  VORN_TRY(write_file_atomic(path, *bytes));
  return path;
}

// A missing source gives false, not an error: sidecars are optional, and the import checks only
// for failure. An existing target is overwritten.
Result<bool> copy_list_sidecar_into_workbook(const fs::path& source, const fs::path& target) {
  if (!metadata_readable(source)) return false;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (!ec) fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  if (ec) return make_error(fs_error(ec));
  return true;
}

// Gives each recognised file a folder under `work` named by a fresh id. With the title "Tasks",
// `.vorn/Tasks.schema.json` in the source becomes `schema.json` in that folder. The manifest entry
// is added last, so it never names a document whose content was not copied.
Result<WorkbookManifest> import_folder_documents(const fs::path& source, const fs::path& work,
                                                 const std::vector<std::string>& files) {
  WorkbookManifest manifest;
  manifest.version = 1;
  for (const std::string& rel : files) {
    auto kind = entry_kind_from_path(rel);
    if (!kind) continue;
    const std::string title = title_from_entry_name(rel);
    const std::string id = "doc-" + random_id(8);
    const fs::path doc_dir = work / id;
    std::error_code ec;
    fs::create_directories(doc_dir, ec);
    if (ec) return make_error(fs_error(ec));
    // A document whose content cannot be copied is left out; the import goes on.
    const fs::path content = doc_dir / (*kind == "note" ? "content.md" : "content.json");
    fs::copy_file(source / rel, content, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      // Clears the half-made folder, which would otherwise be packed without a manifest entry.
      // `ec` now holds the removal's result, which is ignored.
      fs::remove_all(doc_dir, ec);
      continue;
    }
    const fs::path hidden = source / ".vorn";
    auto schema =
        copy_list_sidecar_into_workbook(hidden / (title + ".schema.json"), doc_dir / "schema.json");
    if (!schema) return std::move(schema).error();
    auto views =
        copy_list_sidecar_into_workbook(hidden / (title + ".views.json"), doc_dir / "views.json");
    if (!views) return std::move(views).error();
    manifest.documents.push_back(DocumentEntry{id, title, *kind});
  }
  manifest.id = random_id(8);
  return manifest;
}

// Nothing is written to `workbook_path` before the final pack, so a failure in an earlier step
// leaves a workbook already there as it was.
Status vorn_import_folder(const std::string& folder_path, const std::string& workbook_path) {
  WorkbookFileLock file_lock(workbook_path);
  std::error_code ec;
  if (!fs::is_directory(folder_path, ec)) return make_error("Source folder does not exist");
  auto files = vorn_scan_workbook_documents(folder_path);
  if (!files) return std::move(files).error();
  auto work = platform::make_temp_dir();
  if (!work) return std::move(work).error();
  auto manifest = import_folder_documents(folder_path, work->path(), *files);
  if (!manifest) return std::move(manifest).error();
  fs::create_directories(work->path() / ".vorn", ec);
  if (ec) return make_error(fs_error(ec));
  VORN_TRY(
      write_file_atomic(work->path() / ".vorn" / "manifest.json", manifest_to_pretty(*manifest)));
  return pack_folder_into_zip_file(workbook_path, work->path());
}

// The workbook is read before the destination is created, so an unreadable one leaves no empty
// folder behind.
Status vorn_export_workbook(const std::string& workbook_path, const std::string& dest_folder,
                            const std::optional<std::string>& password) {
  auto bytes = read_file(workbook_path);
  if (!bytes) return std::move(bytes).error();
  std::error_code ec;
  fs::create_directories(dest_folder, ec);
  if (ec) return make_error(fs_error(ec));
  return extract_zip_entries(*bytes, password, dest_folder);
}

// Which passwords are present sets the direction: only a new one encrypts, only an old one
// decrypts. Each of the four attempts reads the file and checks its encryption afresh, since
// another writer may have changed either.
Status rewrite_workbook_encryption(const fs::path& path,
                                   const std::optional<std::string>& old_password,
                                   const std::optional<std::string>& new_password) {
  WorkbookFileLock file_lock(path);
  for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
    auto bytes = FileBytes::read(path);
    if (!bytes) return std::move(bytes).error();
    auto encrypted = zip_has_encrypted_entries(bytes->view());
    if (!encrypted) return std::move(encrypted).error();
    if (old_password && !*encrypted) return make_error("This workbook is not encrypted.");
    if (!old_password && *encrypted) return make_error("This workbook is already encrypted.");
    auto dir = extract_to_temp_dir(bytes->view(), old_password);
    if (!dir) return std::move(dir).error();
    auto packed = pack_session_folder(dir->path(), new_password);
    if (!packed) return std::move(packed).error();
    // Renamed only over the version just read: a comment written meanwhile by another process
    // is read again and encrypted with the rest, never dropped, and never left plain.
    auto replaced = replace_workbook_file_if_unchanged(path, *packed, bytes->stamp());
    // An error ends the loop; false means the stamp no longer matched, so the next attempt starts
    // from the newer file.
    if (!replaced) return std::move(replaced).error();
    if (*replaced) return {};
  }
  return make_error(kWorkbookKeptChanging);
}

Status vorn_encrypt_workbook(const std::string& path, const std::string& password) {
  // The shared loop tests only whether a password is present, so an empty one would pass there as
  // a password.
  if (password.empty()) return make_error("A password is required.");
  return rewrite_workbook_encryption(path, std::nullopt, password);
}

Status vorn_decrypt_workbook(const std::string& path, const std::string& password) {
  return rewrite_workbook_encryption(path, password, std::nullopt);
}

// The suffix test is case-sensitive and needs a stem: "a.b.vorn" passes, while ".vorn" and
// "a.VORN" are refused before any lock is taken.
Status vorn_delete_failed_workbook(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "vorn") {
    return make_error("Refusing to delete a non-.vorn path");
  }
  WorkbookFileLock file_lock(path);
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling link still counts as present. A
  // file already gone is success, which makes a repeated call harmless.
  if (!fs::exists(fs::symlink_status(path, ec))) return {};
  VORN_TRY(platform::move_to_trash(path));
  if (fs::exists(fs::symlink_status(path, ec))) {
    return make_error("The file is still there \xE2\x80\x94 it may be open in another program.");
  }
  return {};
}

}  // namespace vorn::workbook
