// Access grants of the local HTTP interface (remote-access.json), the access-key check, and
// the service credentials (service-credentials.json). Both files are protected at rest.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <array>

#include "app/settings/settings.h"
#include "app/settings/text_util.h"

namespace vorn {
namespace fs = std::filesystem;
using namespace settings_detail;

namespace {

// Shared by the refusals for a wrong key, a remote library and a departed participant, so the
// message does not tell a caller which of them applied.
constexpr const char* kNotAuthorized = "Not authorized for this library";

// The plain text of a protected settings file; none when the file is missing.
Result<std::optional<std::string>> read_protected(const fs::path& path, const SettingsEnv& env) {
  struct stat st {};
  // No file gives an empty optional, so the first use starts from an empty store. The failures
  // further down are errors instead, which makes the callers that change a store stop before they
  // overwrite it.
  if (::stat(path.c_str(), &st) != 0) return std::optional<std::string>();
  auto bytes = read_file(path);
  if (!bytes) return std::move(bytes).error();
  auto plain = env.protector().unprotect(*bytes);
  if (!plain) return std::move(plain).error();
  if (!is_valid_utf8(*plain)) return make_error(kInvalidUtf8);
  return std::optional<std::string>(std::move(plain).value());
}

// Protects `text` and replaces the file with it, readable by the user alone.
Status write_protected(const std::string& appDir, const fs::path& path, std::string_view text,
                       const SettingsEnv& env) {
  // Has to come first, since the folder may not exist before the first setting is saved.
  VORN_TRY(create_folder(appDir));
  auto sealed = env.protector().protect(text);
  if (!sealed) return std::move(sealed).error();
  VORN_TRY(write_file_atomic(path, *sealed));
  ::chmod(path.c_str(), 0600);
  return {};
}

fs::path grants_path(const std::string& appDir) { return fs::path(appDir) / "remote-access.json"; }

fs::path credentials_path(const std::string& appDir) {
  return fs::path(appDir) / "service-credentials.json";
}

using Digest = std::array<unsigned char, 32>;

// Both sides of a key comparison are hashed to 32 bytes, so same_key can compare equal lengths
// whatever length the presented key has.
Digest sha256(std::string_view text) {
  Digest d{};
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), d.data(), &len, EVP_sha256(), nullptr);
  return d;
}

// Compares digests so that the time taken tells nothing about where two keys differ.
bool same_key(const Digest& a, const Digest& b) {
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Grants of other participants and other libraries stay, and a pair without a grant changes
// nothing.
void remove_pair(std::vector<RemoteAccessGrant>& grants, const std::string& libraryId,
                 const std::string& participantId) {
  std::erase_if(grants, [&](const RemoteAccessGrant& g) {
    return g.library_id == libraryId && g.participant_id == participantId;
  });
}

// The library's participants; empty when the file is missing or does not read.
std::vector<Participant> library_participants(const fs::path& library) {
  // Both failures give an empty list, and authorize_access_key then finds no participant and
  // refuses the key.
  auto text = read_file(library / ".vorn" / "participants.json");
  if (!text) return {};
  auto file = parse_record<ParticipantsFile>(*text);
  if (!file) return {};
  return std::move(file->participants);
}

// The reader's type errors quote the offending text, which in this file may be an access key:
// the quoted text is left out.
std::string without_quoted_text(std::string message) {
  static constexpr std::string_view kQuoted = "invalid type: string \"";
  static constexpr std::string_view kExpected = "\", expected ";
  const size_t start = message.find(kQuoted);
  if (start == std::string::npos) return message;
  const size_t end = message.find(kExpected, start + kQuoted.size());
  if (end == std::string::npos) return message;
  // For the message invalid type: string "abc", expected a map, start is 0 and the closing quote
  // is at 25. The cut is at 22 - 2 = 20, and erasing 26 - 20 = 6 characters removes the space,
  // both quotes and abc. What remains is invalid type: string, expected a map.
  const size_t cut = start + kQuoted.size() - 2;  // keep "invalid type: string"
  message.erase(cut, end + 1 - cut);
  return message;
}

}  // namespace

Result<std::vector<RemoteAccessGrant>> read_access_grants(const std::string& appDir,
                                                          const SettingsEnv& env) {
  auto text = read_protected(grants_path(appDir), env);
  if (!text) return std::move(text).error();
  if (!text->has_value()) return std::vector<RemoteAccessGrant>();
  auto file = parse_record<RemoteAccessFile>(**text);
  // The message may end up outside this file, so quoted text is taken out before it is passed on.
  if (!file) return make_error(without_quoted_text(file.message()));
  return std::move(file->grants);
}

// Replaces the whole file, so the caller has to pass the grants of all libraries and not just
// those of the one it changed.
Status write_access_grants(const std::string& appDir, const std::vector<RemoteAccessGrant>& grants,
                           const SettingsEnv& env) {
  const RemoteAccessFile file{1, grants};
  return write_protected(appDir, grants_path(appDir), record_to_pretty(file), env);
}

Result<std::vector<RemoteAccessGrant>> vorn_list_remote_access(const std::string& appDir,
                                                               const std::string& libraryId,
                                                               const SettingsEnv& env) {
  auto grants = read_access_grants(appDir, env);
  if (!grants) return std::move(grants).error();
  // Filters the copy in memory only; the stored file keeps the other libraries' grants. The
  // remaining grants are returned whole, including their access keys.
  std::erase_if(*grants, [&](const RemoteAccessGrant& g) { return g.library_id != libraryId; });
  return grants;
}

Result<std::string> vorn_grant_remote_access(const std::string& appDir,
                                             const std::string& libraryId,
                                             const std::string& participantId,
                                             const SettingsEnv& env) {
  auto grants = read_access_grants(appDir, env);
  if (!grants) return std::move(grants).error();
  // Granting again replaces the earlier key, so a participant has at most one key per library
  // afterwards and the old key stops working.
  remove_pair(*grants, libraryId, participantId);
  std::string key = random_id(32);
  grants->push_back(RemoteAccessGrant{libraryId, participantId, key});
  // The key is returned only after it has been stored, so a failed write never hands out a key
  // that would not be recognised.
  VORN_TRY(write_access_grants(appDir, *grants, env));
  return key;
}

Status vorn_revoke_remote_access(const std::string& appDir, const std::string& libraryId,
                                 const std::string& participantId, const SettingsEnv& env) {
  auto grants = read_access_grants(appDir, env);
  if (!grants) return std::move(grants).error();
  remove_pair(*grants, libraryId, participantId);
  // The file is written even if the pair had no grant, so revoking twice succeeds as long as the
  // write does.
  return write_access_grants(appDir, *grants, env);
}

// Checks the key first, then the library and last the participant. The messages about the library
// are reached only with a matching key, so a caller without one does not learn whether the library
// exists.
Result<AccessAuthorization> authorize_access_key(const std::string& appDir,
                                                 const std::string& libraryId,
                                                 const std::string& accessKey,
                                                 const SettingsEnv& env) {
  auto grants = read_access_grants(appDir, env);
  if (!grants) return std::move(grants).error();
  // Every grant of the library is compared, so the time taken does not depend on which one
  // (if any) matches.
  const Digest presented = sha256(accessKey);
  const RemoteAccessGrant* match = nullptr;
  for (const auto& grant : *grants) {
    if (grant.library_id != libraryId) continue;
    // The comparison has to stay on the left of the &&. With !match first, the hashing and
    // comparing would be skipped after a hit, and the time taken would depend on its position. The
    // pointer refers into grants, which must not change while match is in use.
    if (same_key(sha256(grant.access_key), presented) && !match) match = &grant;
  }
  if (!match) return make_error(kNotAuthorized);

  auto libraries = vorn_read_libraries(appDir);
  if (!libraries) return std::move(libraries).error();
  auto library = std::find_if(libraries->begin(), libraries->end(),
                              [&](const Library& l) { return l.id == libraryId; });
  if (library == libraries->end()) return make_error("Library not found");
  // Keys open local libraries only.
  if (library->kind == LibraryKind::kRemote) return make_error(kNotAuthorized);
  if (library->path.empty()) return make_error("Library path is required");

  // A key stops working once its participant has left the library.
  for (auto& participant : library_participants(library->path)) {
    if (participant.id == match->participant_id)
      return AccessAuthorization{library->path, std::move(participant)};
  }
  return make_error(kNotAuthorized);
}

Result<std::map<std::string, Json>> read_service_credentials(const std::string& appDir,
                                                             const SettingsEnv& env) {
  auto text = read_protected(credentials_path(appDir), env);
  if (!text) return std::move(text).error();
  std::map<std::string, Json> store;
  if (!text->has_value()) return store;
  auto doc = parse_json(**text);
  if (!doc) return std::move(doc).error();
  // JSON of another type, such as an array, counts as an empty store and not as an error; the next
  // credential that is set then replaces it.
  if (!doc->is_object()) return store;
  for (auto& [service, value] : doc->get_ref<Json::object_t&>()) store.emplace(service, value);
  return store;
}

Result<Json> vorn_get_service_credential(const std::string& appDir, const std::string& service,
                                         const SettingsEnv& env) {
  auto store = read_service_credentials(appDir, env);
  if (!store) return std::move(store).error();
  auto it = store->find(service);
  // An unknown service gives null and not an error, so a caller cannot tell it from a stored null.
  if (it == store->end()) return Json(nullptr);
  return it->second;
}

Status vorn_set_service_credential(const std::string& appDir, const std::string& service,
                                   const Json& value, const SettingsEnv& env) {
  // The whole store is read first because the file is rewritten as a whole, and the other
  // services' credentials have to be carried over. A read error returns before anything is
  // written.
  auto store = read_service_credentials(appDir, env);
  if (!store) return std::move(store).error();
  (*store)[service] = value;
  Json doc = Json::object();
  // The values can be moved because the store is not used again after this loop.
  for (auto& [name, v] : *store) doc[name] = std::move(v);
  return write_protected(appDir, credentials_path(appDir), to_pretty(doc), env);
}

}  // namespace vorn
