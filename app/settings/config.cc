// The per-user settings folder: config.json and the application option sets.
#include <sys/stat.h>

#include <cstdio>

#include "app/platform/known_folders.h"
#include "app/settings/settings.h"
#include "app/settings/text_util.h"

namespace vorn {
namespace fs = std::filesystem;
using namespace settings_detail;

namespace {

// Keeps the per-user settings in two files of one folder, which every call derives anew from the
// SettingsPaths it is given. Single values of config.json go through read_config_value and
// write_config_value, and the typed getters and setters only convert between those JSON values and
// their own types. JSON null is the shared sign for "not set": reading answers it for an absent
// key and writing it removes the key. The option sets are passed through as plain text and are not
// parsed here. Nothing is cached between calls.
constexpr const char* kNoLocalDataDir = "Unable to determine local data directory";
constexpr std::string_view kAppDirKey = "vorn_app_dir";
constexpr std::string_view kCurrentUserKey = "vorn_current_user";

// The value of `key` in config.json; null when the file is missing, is not an object or has
// no such key.
Result<Json> read_config_value(std::string_view key, const SettingsPaths& paths) {
  auto path = config_file_path(paths);
  if (!path) return std::move(path).error();
  auto text = read_text_if_present(*path);
  if (!text) return std::move(text).error();
  if (!text->has_value()) return Json(nullptr);
  auto doc = parse_json(**text);
  // Text that is not JSON is an error when reading, while write_config_value replaces it; a
  // successful set therefore makes such a file readable again.
  if (!doc) return std::move(doc).error();
  if (!doc->is_object()) return Json(nullptr);
  auto it = doc->find(key);
  if (it == doc->end()) return Json(nullptr);
  return *it;
}

}  // namespace

std::optional<fs::path> SettingsPaths::settings_dir() const {
  if (!local_app_data) return std::nullopt;
  return *local_app_data / "Vorn";
}

SettingsPaths SettingsPaths::from_system() {
  return SettingsPaths{platform::local_app_data_dir(), platform::documents_dir()};
}

platform::DataProtector SettingsEnv::protector() const {
  // The folder is handed on as an optional, so an unknown data directory does not fail here.
  return platform::DataProtector(credentials, paths.settings_dir());
}

SettingsEnv SettingsEnv::from_system() {
  return SettingsEnv{SettingsPaths::from_system(), platform::make_secret_service_store()};
}

Result<fs::path> config_file_path(const SettingsPaths& paths) {
  auto dir = paths.settings_dir();
  if (!dir) return make_error(kNoLocalDataDir);
  return *dir / "config.json";
}

Status write_config_value(std::string_view key, const Json& value, const SettingsPaths& paths) {
  auto path = config_file_path(paths);
  if (!path) return std::move(path).error();
  // On first use the settings folder may not exist yet, and the file is written into it below.
  VORN_TRY(create_folder(path->parent_path()));
  auto text = read_text_if_present(*path);
  // Stopping here keeps a file that exists but could not be read from being replaced by an object
  // with only the new key.
  if (!text) return std::move(text).error();
  Json doc = Json::object();
  if (text->has_value()) {
    // Text that is not JSON is replaced; JSON that is not an object as well, so that the new
    // value is never dropped while success is answered.
    if (auto parsed = parse_json(**text); parsed && parsed->is_object())
      doc = std::move(parsed).value();
  }
  if (value.is_null()) {
    // Erasing an absent key changes nothing, but the file is still written: removing a key when
    // there is no config.json leaves one holding an empty object.
    doc.erase(std::string(key));
  } else {
    doc[std::string(key)] = value;
  }
  return write_file_atomic(*path, to_pretty(doc));
}

Result<std::optional<std::string>> vorn_get_app_dir(const SettingsPaths& paths) {
  auto value = read_config_value(kAppDirKey, paths);
  if (!value) return std::move(value).error();
  // A value of another type, such as a number, counts as not set, whereas vorn_get_current_user
  // answers an error for a value it cannot convert.
  if (!value->is_string()) return std::optional<std::string>();
  return std::optional<std::string>(value->get<std::string>());
}

Status vorn_set_app_dir(const std::string& path, const SettingsPaths& paths) {
  return write_config_value(kAppDirKey, Json(path), paths);
}

std::optional<std::string> vorn_get_default_app_dir(const SettingsPaths& paths) {
  auto dir = paths.settings_dir();
  if (!dir) return std::nullopt;
  return path_text(*dir);
}

std::optional<std::string> vorn_get_documents_dir(const SettingsPaths& paths) {
  if (!paths.documents) return std::nullopt;
  return path_text(*paths.documents);
}

Result<std::optional<Participant>> vorn_get_current_user(const SettingsPaths& paths) {
  auto value = read_config_value(kCurrentUserKey, paths);
  if (!value) return std::move(value).error();
  // Null must be sorted out before the conversion, so that "no user" is an empty answer and not a
  // failed Participant.
  if (value->is_null()) return std::optional<Participant>();
  auto user = read_record<Participant>(*value);
  if (!user) return std::move(user).error();
  return std::optional<Participant>(std::move(user).value());
}

Status vorn_set_current_user(const std::optional<Participant>& user, const SettingsPaths& paths) {
  // Without a user the null makes write_config_value remove the key instead of storing an empty
  // record.
  return write_config_value(kCurrentUserKey, user ? record_to_json(*user) : Json(nullptr), paths);
}

Result<fs::path> option_sets_file_path(const SettingsPaths& paths) {
  auto dir = paths.settings_dir();
  if (!dir) return make_error(kNoLocalDataDir);
  return *dir / "option-sets.json";
}

Result<std::string> vorn_get_option_sets(const SettingsPaths& paths) {
  auto path = option_sets_file_path(paths);
  if (!path) return std::move(path).error();
  auto text = read_text_if_present(*path);
  if (!text) return std::move(text).error();
  if (text->has_value()) return std::move(**text);
  // Neither failure ends the call: the write is tried even when the folder could not be made, and
  // the caller gets the default text either way.
  if (auto made = create_folder(path->parent_path()); !made)
    std::fprintf(stderr, "Warning: Could not create Vorn app directory: %s\n",
                 made.message().c_str());
  if (auto written = write_file_atomic(*path, kDefaultOptionSetsText); !written)
    std::fprintf(stderr, "Warning: Could not write default option sets: %s\n",
                 written.message().c_str());
  return std::string(kDefaultOptionSetsText);
}

Status vorn_set_option_sets(const std::string& data, const SettingsPaths& paths) {
  auto path = option_sets_file_path(paths);
  if (!path) return std::move(path).error();
  // Unlike in vorn_get_option_sets, a failure here is returned, because the caller's data would
  // otherwise be lost unnoticed.
  VORN_TRY(create_folder(path->parent_path()));
  return write_file_atomic(*path, data);
}

}  // namespace vorn
