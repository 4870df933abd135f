// The application registration (sharepoint-config.json) and the connected account
// (sharepoint-account.json) in the application directory.
#include <sys/stat.h>

#include <filesystem>

#include "app/remote/internal.h"

namespace vorn::remote {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kConfigFile = "sharepoint-config.json";
constexpr std::string_view kAccountFile = "sharepoint-account.json";
// The form of domain the identity platform gives new tenants.
constexpr std::string_view kExampleTenant = "contoso.onmicrosoft.com";

fs::path app_file(const std::string& app_dir, std::string_view name) {
  return fs::path(app_dir) / name;
}

// Follows links. Whatever makes stat fail counts as absent, not just a missing file.
bool exists_in_fs(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Trimmed; absent when nothing is left.
std::optional<std::string> trimmed_value(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view t = trim_white_space(*value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Checks the 8-4-4-4-12 form: 36 characters, hyphens at indexes 8, 13, 18 and 23, hex digits of
// either case elsewhere. A GUID in braces (38 characters) or without hyphens (32) already fails on
// its length.
bool is_canonical_guid(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? s[i] != '-' : !is_hex(s[i])) return false;
  }
  return true;
}

// Looks at single characters only, so a GUID and a domain both pass, while a slash, a space or a
// non-ASCII byte fails. An empty text would pass too, but the caller hands over only trimmed
// values with something left in them.
bool is_tenant_text(std::string_view s) {
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// A folder that already exists is no error, and missing parents are made as well.
Status create_app_dir(const std::string& app_dir) {
  std::error_code ec;
  fs::create_directories(app_dir, ec);
  if (ec) return make_error(fs_error_text(ec));
  return {};
}

}  // namespace

fs::path account_file_path(const std::string& app_dir) { return app_file(app_dir, kAccountFile); }

// Has no way to report failure: a missing, unreadable, non-UTF-8 or unparsable file reads as a
// config with no IDs set. The values come back as stored, so callers trim them.
SharePointConfig read_sharepoint_config(const std::string& app_dir) {
  auto text = read_file(app_file(app_dir, kConfigFile));
  if (!text || !is_valid_utf8(*text)) return {};
  auto config = parse_record<SharePointConfig>(*text);
  if (!config) return {};
  return *config;
}

// The client ID is looked at first, so when both are missing the message names that one. A value
// of white space only counts as missing; the format is not checked again here.
Result<ClientAndTenant> require_sharepoint_config(const std::string& app_dir) {
  const SharePointConfig config = read_sharepoint_config(app_dir);
  auto client = trimmed_value(config.client_id);
  if (!client) {
    return make_error(
        "SharePoint sign-in is not configured: enter the Application (client) ID in Settings > "
        "SharePoint.");
  }
  auto tenant = trimmed_value(config.tenant_id);
  if (!tenant) {
    return make_error(
        "SharePoint sign-in is not configured: enter the Directory (tenant) ID in Settings > "
        "SharePoint.");
  }
  return ClientAndTenant{std::move(*client), std::move(*tenant)};
}

SharePointConfig vorn_sharepoint_get_config(const std::string& app_dir) {
  const SharePointConfig stored = read_sharepoint_config(app_dir);
  return SharePointConfig{trimmed_value(stored.client_id), trimmed_value(stored.tenant_id)};
}

Result<SharePointConfig> vorn_sharepoint_set_config(const std::string& app_dir,
                                                    const std::optional<std::string>& client_id,
                                                    const std::optional<std::string>& tenant_id) {
  // Blank input clears an ID: it becomes absent here, skips its format check below and is stored
  // that way.
  SharePointConfig config{trimmed_value(client_id), trimmed_value(tenant_id)};
  if (config.client_id && !is_canonical_guid(*config.client_id)) {
    return make_error(
        "The Application (client) ID must be a GUID like 00000000-0000-0000-0000-000000000000.");
  }
  if (config.tenant_id && !is_tenant_text(*config.tenant_id)) {
    return make_error(fmt::format(
        "The Directory (tenant) ID must be a GUID or a domain such as {}.", kExampleTenant));
  }
  // The presence of the account file is enough to refuse, whether or not its content can be
  // parsed. Like the format checks, this comes before the write, so a refused change leaves the
  // stored config as it was.
  if (exists_in_fs(account_file_path(app_dir))) {
    return make_error(
        "Disconnect the Microsoft account before changing the tenant or application ID.");
  }
  VORN_TRY(create_app_dir(app_dir));
  VORN_TRY(write_file_atomic(app_file(app_dir, kConfigFile), record_to_pretty(config)));
  // Read back from the file, so the caller gets what later reads will see and not just what was
  // passed in.
  return vorn_sharepoint_get_config(app_dir);
}

// No file is a success holding an empty optional. Errors are kept for a file that is there but
// cannot be read, is not UTF-8 or does not parse.
Result<std::optional<SharePointAccountInfo>> vorn_sharepoint_get_account(
    const std::string& app_dir) {
  const fs::path path = account_file_path(app_dir);
  if (!exists_in_fs(path)) return std::optional<SharePointAccountInfo>();
  auto text = read_file(path);
  if (!text) {
    // Removed between the look and the read (a refused session ends it): no account.
    if (!exists_in_fs(path)) return std::optional<SharePointAccountInfo>();
    return std::move(text).error();
  }
  if (!is_valid_utf8(*text)) return make_error("stream did not contain valid UTF-8");
  auto account = parse_record<SharePointAccountInfo>(*text);
  if (!account) return std::move(account).error();
  return std::optional<SharePointAccountInfo>(std::move(*account));
}

Status write_account_file(const std::string& app_dir, const SharePointAccountInfo& account) {
  VORN_TRY(create_app_dir(app_dir));
  return write_file_atomic(account_file_path(app_dir), record_to_pretty(account));
}

// Nothing to remove is a success, so signing out twice works. A file that vanishes after the look
// is no error either, since fs::remove leaves ec clear for it.
Status remove_account_file(const std::string& app_dir) {
  const fs::path path = account_file_path(app_dir);
  if (!exists_in_fs(path)) return {};
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return make_error(fs_error_text(ec));
  return {};
}

Status vorn_sharepoint_sign_out(platform::CredentialStore& store, const std::string& app_dir) {
  // An unreadable account file is not an error here: the file goes, the store is left alone.
  if (auto account = vorn_sharepoint_get_account(app_dir); account && *account) {
    // The token goes before the file. If the store fails, the account file stays, and with it the
    // account_id that another attempt needs to find the token.
    VORN_TRY(delete_refresh_token(store, (*account)->account_id));
  }
  return remove_account_file(app_dir);
}

}  // namespace vorn::remote
