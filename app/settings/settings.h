// Application settings and registries: the per-user settings folder (config.json, option
// sets) and the stores of the application directory (library registry, bookmarks, access
// grants of the local HTTP interface, service credentials), plus the two folder listings of
// the file pickers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/platform/credential_store.h"
#include "app/platform/data_protection.h"
#include "core/core.h"

namespace vorn {

// ---- Where the settings live ----------------------------------------------------------------

// The folders the settings layer works in. Tests point them at temporary folders.
struct SettingsPaths {
  // The local application-data folder; none when it cannot be determined.
  std::optional<std::filesystem::path> local_app_data;
  // The user's Documents folder; none when it cannot be determined.
  std::optional<std::filesystem::path> documents;

  // The per-user settings folder: local_app_data/Vorn.
  std::optional<std::filesystem::path> settings_dir() const;

  // The operating system's folders.
  static SettingsPaths from_system();
};

// Everything a settings service may need of its surroundings: the folders and the credential
// store that keeps the at-rest protection key.
struct SettingsEnv {
  SettingsPaths paths;
  std::shared_ptr<platform::CredentialStore> credentials;

  // The protection of service-credentials.json and remote-access.json; its fallback key file
  // lives in the per-user settings folder.
  platform::DataProtector protector() const;

  // The operating system's folders and the Secret Service.
  static SettingsEnv from_system();
};

// ---- Records ----------------------------------------------------------------------------------

enum class LibraryKind { kLocal, kRemote };

// Where a remote library lives; only carried by the registry.
struct RemoteLibraryInfo {
  std::string account_id;
  std::string service;
  std::map<std::string, std::string> config;

  bool operator==(const RemoteLibraryInfo&) const = default;
};

template <>
struct RecordTraits<RemoteLibraryInfo> {
  static constexpr std::string_view name = "RemoteLibraryInfo";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("accountId", &RemoteLibraryInfo::account_id),
                                          field("service", &RemoteLibraryInfo::service),
                                          field("config", &RemoteLibraryInfo::config));
    return f;
  }
};

// One registered library. `role` is read (entries of role "templates" are dropped when the
// registry is read) and never written.
struct Library {
  std::uint8_t version = 1;
  std::string id;
  std::string name;
  std::string path;
  LibraryKind kind = LibraryKind::kLocal;
  std::optional<RemoteLibraryInfo> remote;
  std::optional<std::string> templates_location;
  std::optional<std::string> role;

  bool operator==(const Library&) const = default;
};

struct Bookmark {
  std::string id;
  std::string name;
  std::string target_path;
  std::optional<std::string> target_kind;
  std::optional<std::string> library_id;

  bool operator==(const Bookmark&) const = default;
};

template <>
struct RecordTraits<Bookmark> {
  static constexpr std::string_view name = "Bookmark";
  static const auto& fields() {
    static const auto f =
        std::make_tuple(field("id", &Bookmark::id), field("name", &Bookmark::name),
                        field("targetPath", &Bookmark::target_path),
                        field("targetKind", &Bookmark::target_kind).skip_if_absent(),
                        field("libraryId", &Bookmark::library_id).skip_if_absent());
    return f;
  }
};

// The older workspace registry that the first read of the registry migrates.
struct LegacyWorkspaceRegistry {
  std::vector<Library> libraries;
  std::vector<Bookmark> bookmarks;
};

struct LibrarySummary {
  std::string id;
  std::string name;
  std::string kind;  // "local" or "remote"

  bool operator==(const LibrarySummary&) const = default;
};

template <>
struct RecordTraits<LibrarySummary> {
  static constexpr std::string_view name = "LibrarySummary";
  static const auto& fields() {
    static const auto f =
        std::make_tuple(field("id", &LibrarySummary::id), field("name", &LibrarySummary::name),
                        field("kind", &LibrarySummary::kind));
    return f;
  }
};

// One access key of the local HTTP interface.
struct RemoteAccessGrant {
  std::string library_id;
  std::string participant_id;
  std::string access_key;

  bool operator==(const RemoteAccessGrant&) const = default;
};

template <>
struct RecordTraits<RemoteAccessGrant> {
  static constexpr std::string_view name = "RemoteAccessGrant";
  static const auto& fields() {
    static const auto f =
        std::make_tuple(field("libraryId", &RemoteAccessGrant::library_id),
                        field("participantId", &RemoteAccessGrant::participant_id),
                        field("accessKey", &RemoteAccessGrant::access_key));
    return f;
  }
};

// The content of remote-access.json.
struct RemoteAccessFile {
  std::uint8_t version = 1;
  std::vector<RemoteAccessGrant> grants;
};

template <>
struct RecordTraits<RemoteAccessFile> {
  static constexpr std::string_view name = "RemoteAccessFile";
  static const auto& fields() {
    static const auto f =
        std::make_tuple(field("version", &RemoteAccessFile::version).defaults_to(1),
                        field("grants", &RemoteAccessFile::grants).defaults_to({}));
    return f;
  }
};

// What a valid access key opens: the library's folder and the participant who holds the key.
struct AccessAuthorization {
  std::string library_path;
  Participant participant;
};

struct FileListEntry {
  std::string path;
  std::string name;
  bool is_directory = false;
  bool is_workbook = false;
  std::optional<std::string> updated_at;

  bool operator==(const FileListEntry&) const = default;
};

template <>
struct RecordTraits<FileListEntry> {
  static constexpr std::string_view name = "FileListEntry";
  static const auto& fields() {
    static const auto f =
        std::make_tuple(field("path", &FileListEntry::path), field("name", &FileListEntry::name),
                        field("isDirectory", &FileListEntry::is_directory),
                        field("isWorkbook", &FileListEntry::is_workbook),
                        field("updatedAt", &FileListEntry::updated_at));
    return f;
  }
};

struct WorkbookListEntry {
  std::string path;
  std::string name;
  bool is_workbook = false;
  std::string updated_at;

  bool operator==(const WorkbookListEntry&) const = default;
};

template <>
struct RecordTraits<WorkbookListEntry> {
  static constexpr std::string_view name = "WorkbookListEntry";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("path", &WorkbookListEntry::path),
                                          field("name", &WorkbookListEntry::name),
                                          field("isWorkbook", &WorkbookListEntry::is_workbook),
                                          field("updatedAt", &WorkbookListEntry::updated_at));
    return f;
  }
};

// LibraryKind reads "local" or "remote", or an object with exactly one of those keys whose
// value is null; it is written as the text.
template <>
struct JsonCodec<LibraryKind> {
  static std::string expecting() { return "enum LibraryKind"; }
  static bool from_value(const Json& v, LibraryKind& out, std::string& error);
  static bool from_text(JsonTextReader& r, LibraryKind& out);
  static void write(JsonWriter& w, LibraryKind v);
};

// Library takes "targetPath" in place of "path" (both at once is a duplicate field), writes
// "kind" only for a remote library, leaves out absent optionals and never writes "role".
template <>
struct JsonCodec<Library> {
  static std::string expecting() { return "struct Library"; }
  static bool from_value(const Json& v, Library& out, std::string& error);
  static bool from_text(JsonTextReader& r, Library& out);
  static void write(JsonWriter& w, const Library& v);
};

// Both lists may be missing (empty) but not null.
template <>
struct RecordTraits<LegacyWorkspaceRegistry> {
  static constexpr std::string_view name = "LegacyWorkspaceRegistry";
  static const auto& fields() {
    static const auto f =
        std::make_tuple(field("libraries", &LegacyWorkspaceRegistry::libraries).defaults_to({}),
                        field("bookmarks", &LegacyWorkspaceRegistry::bookmarks).defaults_to({}));
    return f;
  }
};

// ---- config.json --------------------------------------------------------------------------

// The per-user settings folder joined with "config.json"; "Unable to determine local data
// directory" when the local application-data folder is unknown.
Result<std::filesystem::path> config_file_path(
    const SettingsPaths& paths = SettingsPaths::from_system());

// Stores `value` under `key` of config.json, or removes the key for null. Other keys stay. A
// file that is not JSON, or JSON that is not an object, is replaced by an object holding only
// the new key.
Status write_config_value(std::string_view key, const Json& value,
                          const SettingsPaths& paths = SettingsPaths::from_system());

// The stored application directory; none when none is stored or it is not a text.
Result<std::optional<std::string>> vorn_get_app_dir(
    const SettingsPaths& paths = SettingsPaths::from_system());
Status vorn_set_app_dir(const std::string& path,
                        const SettingsPaths& paths = SettingsPaths::from_system());
// The per-user settings folder as text; none when it cannot be determined. Never fails.
std::optional<std::string> vorn_get_default_app_dir(
    const SettingsPaths& paths = SettingsPaths::from_system());
// The Documents folder as text; none when it cannot be determined. Never fails.
std::optional<std::string> vorn_get_documents_dir(
    const SettingsPaths& paths = SettingsPaths::from_system());
Result<std::optional<Participant>> vorn_get_current_user(
    const SettingsPaths& paths = SettingsPaths::from_system());
// None removes the stored user.
Status vorn_set_current_user(const std::optional<Participant>& user,
                             const SettingsPaths& paths = SettingsPaths::from_system());

// ---- Application option sets --------------------------------------------------------------

inline constexpr std::string_view kDefaultOptionSetsText = R"({"version":1,"sets":[]})";

Result<std::filesystem::path> option_sets_file_path(
    const SettingsPaths& paths = SettingsPaths::from_system());
// The file's text; when it is missing, the default text, which it tries to store (warning on
// standard error when it cannot).
Result<std::string> vorn_get_option_sets(const SettingsPaths& paths = SettingsPaths::from_system());
Status vorn_set_option_sets(const std::string& data,
                            const SettingsPaths& paths = SettingsPaths::from_system());

// ---- Library registry ---------------------------------------------------------------------

// The registry of `appDir`: migrated from the older workspace registry when libraries.json
// is missing; entries of role "templates" are dropped (and the file rewritten without them).
Result<std::vector<Library>> vorn_read_libraries(const std::string& appDir);
Status vorn_write_libraries(const std::string& appDir, const std::vector<Library>& libraries);
// "Library not found" when no entry has the id.
Result<LibrarySummary> library_summary(const std::string& appDir, const std::string& libraryId);
// The folder of a local library; "Remote libraries are not available through the external
// interface." for a remote one.
Result<std::string> local_library_path(const std::string& appDir, const std::string& libraryId);

// The text of libraries.json / the compact reply of vorn_read_libraries.
std::string libraries_to_pretty(const std::vector<Library>& libraries);
std::string libraries_to_compact(const std::vector<Library>& libraries);

// ---- Bookmarks ----------------------------------------------------------------------------

Result<std::vector<Bookmark>> vorn_read_bookmarks(const std::string& appDir);
Status vorn_write_bookmarks(const std::string& appDir, const std::vector<Bookmark>& bookmarks);

// ---- File and workbook listings -----------------------------------------------------------

// Every entry of the folder, folders first, then by lower-cased name; empty when the folder
// does not exist.
Result<std::vector<FileListEntry>> vorn_list_files(const std::string& folderPath);
// The sub-folders and ".vorn" files of the folder by lower-cased name.
Result<std::vector<WorkbookListEntry>> vorn_list_workbooks(const std::string& folderPath);

// ---- Access grants ------------------------------------------------------------------------

Result<std::vector<RemoteAccessGrant>> read_access_grants(
    const std::string& appDir, const SettingsEnv& env = SettingsEnv::from_system());
Status write_access_grants(const std::string& appDir, const std::vector<RemoteAccessGrant>& grants,
                           const SettingsEnv& env = SettingsEnv::from_system());
// The grants of the library, in file order.
Result<std::vector<RemoteAccessGrant>> vorn_list_remote_access(
    const std::string& appDir, const std::string& libraryId,
    const SettingsEnv& env = SettingsEnv::from_system());
// Replaces any grant of the pair with a new one; the new 32-character key.
Result<std::string> vorn_grant_remote_access(const std::string& appDir,
                                             const std::string& libraryId,
                                             const std::string& participantId,
                                             const SettingsEnv& env = SettingsEnv::from_system());
Status vorn_revoke_remote_access(const std::string& appDir, const std::string& libraryId,
                                 const std::string& participantId,
                                 const SettingsEnv& env = SettingsEnv::from_system());
// The check of the local HTTP interface. Keys are compared in constant time. Refused with
// "Not authorized for this library" when no grant of the library has the key, when the
// library is remote, or when the grant's participant is gone from the library's participants
// file; "Library not found" when the registry has no such library.
Result<AccessAuthorization> authorize_access_key(
    const std::string& appDir, const std::string& libraryId, const std::string& accessKey,
    const SettingsEnv& env = SettingsEnv::from_system());

// ---- Service credentials ------------------------------------------------------------------

// The whole store; empty when the file is missing or holds a value that is not an object.
Result<std::map<std::string, Json>> read_service_credentials(
    const std::string& appDir, const SettingsEnv& env = SettingsEnv::from_system());
// The service's value; null when there is none.
Result<Json> vorn_get_service_credential(const std::string& appDir, const std::string& service,
                                         const SettingsEnv& env = SettingsEnv::from_system());
Status vorn_set_service_credential(const std::string& appDir, const std::string& service,
                                   const Json& value,
                                   const SettingsEnv& env = SettingsEnv::from_system());

}  // namespace vorn
