// At-rest protection of the current user's settings files that hold secrets
// (service-credentials.json, remote-access.json): AES-256-GCM under a per-user random key.
//
// Protected content, byte by byte:
//   0..7    the magic "VORNSEAL"
//   8       format version, 1
//   9..20   a random 12-byte nonce, new for every write
//   21..    the cipher text, as long as the plain text
//   last 16 the GCM tag
// The 9 bytes of magic and version are authenticated as additional data. Content that does
// not start with the magic is plain text (a file written before protection existed): it is
// read as it is and protected on its next write.
//
// The key: 32 random bytes, kept as 64 lower-case hexadecimal digits in the credential store
// (service "vorn-data-protection", account "at-rest-key"). Where no credential store is
// reachable, the key lives in the file "data-protection.key" (mode 0600, owned by the user)
// in the per-user settings folder. Reading tries the stored key and the key file, so content
// written with either key stays readable when the other is in use.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/platform/credential_store.h"
#include "core/result.h"

namespace vorn::platform {

inline constexpr std::string_view kProtectedMagic = "VORNSEAL";
inline constexpr std::string_view kProtectionKeyService = "vorn-data-protection";
inline constexpr std::string_view kProtectionKeyAccount = "at-rest-key";
inline constexpr std::string_view kProtectionKeyFileName = "data-protection.key";

class DataProtector {
 public:
  // `store` may be null (no credential store at all); `key_dir` is the per-user settings
  // folder that holds the fallback key file, none when it cannot be determined.
  DataProtector(std::shared_ptr<CredentialStore> store,
                std::optional<std::filesystem::path> key_dir);

  // True when `content` starts with the magic of protected content.
  static bool is_protected(std::string_view content);

  // Seals `plain`, creating the key on first use.
  Result<std::string> protect(std::string_view plain) const;

  // Opens protected content; content without the magic is returned unchanged.
  Result<std::string> unprotect(std::string_view content) const;

 private:
  std::shared_ptr<CredentialStore> store_;
  std::optional<std::filesystem::path> key_dir_;
};

}  // namespace vorn::platform
