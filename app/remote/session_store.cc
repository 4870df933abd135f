// The sign-in session in the credential store: the refresh token of an account, cut into
// numbered chunks of 500 bytes under the service "vorn-sharepoint", with a count entry that alone
// says how many chunks belong to the session.
#include <algorithm>
#include <charconv>
#include <limits>

#include "app/remote/internal.h"

namespace vorn::remote {

namespace {

constexpr std::size_t kChunkBytes = 500;
// How many chunk indices a delete tries when the count cannot be read.
constexpr std::uint64_t kChunksWhenUnknown = 64;
// A delete never walks further than this: a damaged count near 2^64 would otherwise keep it
// busy for ever. Real sessions take a handful of chunks.
constexpr std::uint64_t kMostChunksDeleted = 4096;

constexpr std::string_view kMissingEntry = "No matching entry found in secure storage";
constexpr std::string_view kStoreUnavailablePrefix = "Credential store unavailable: ";

// The platform layer's failure as this session's description of it: the store could not be
// reached or answered with an error.
std::string store_failure(const Error& error) {
  std::string_view detail = error.message;
  if (detail.starts_with(kStoreUnavailablePrefix))
    detail.remove_prefix(kStoreUnavailablePrefix.size());
  return fmt::format("Couldn't access platform secure storage: {}", detail);
}

// The secret of an entry; a missing one is a failure with its own description.
Result<std::string> read_entry(platform::CredentialStore& store, const CredentialEntry& entry) {
  auto secret = store.get_secret(kCredentialService, entry.user);
  if (!secret) return make_error(store_failure(secret.error()));
  if (!*secret) return make_error(std::string(kMissingEntry));
  return std::move(**secret);
}

Status write_entry(platform::CredentialStore& store, const CredentialEntry& entry,
                   std::string_view secret) {
  auto done = store.set_secret(kCredentialService, entry.user, secret);
  if (!done) return make_error(store_failure(done.error()));
  return {};
}

// Removing an entry that is not there succeeds.
Status delete_entry(platform::CredentialStore& store, const CredentialEntry& entry) {
  auto done = store.delete_secret(kCredentialService, entry.user);
  if (!done) return make_error(store_failure(done.error()));
  return {};
}

// An unsigned 64-bit decimal: an optional "+", then digits only.
Result<std::uint64_t> parse_count(std::string_view text) {
  if (text.empty()) return make_error("cannot parse integer from empty string");
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return make_error("invalid digit found in string");
  for (char c : digits) {
    if (c < '0' || c > '9') return make_error("invalid digit found in string");
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    return make_error("number too large to fit in target type");
  }
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return make_error("invalid digit found in string");
  }
  return value;
}

Result<std::uint64_t> read_count(platform::CredentialStore& store, std::string_view account_id) {
  auto text = read_entry(store, credential_count_entry(account_id));
  if (!text) {
    return make_error(
        fmt::format("No stored SharePoint session for this account: {}", text.message()));
  }
  auto count = parse_count(*text);
  if (!count) {
    return make_error(fmt::format("Corrupt stored SharePoint session: {}", count.message()));
  }
  return *count;
}

}  // namespace

CredentialEntry credential_count_entry(std::string_view account_id) {
  return CredentialEntry{fmt::format("{}:count", account_id)};
}

CredentialEntry credential_chunk_entry(std::string_view account_id, std::uint64_t index) {
  return CredentialEntry{fmt::format("{}:{}", account_id, index)};
}

std::vector<std::string> split_refresh_token(std::string_view token) {
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < token.size(); at += kChunkBytes) {
    chunks.emplace_back(token.substr(at, kChunkBytes));
  }
  return chunks;
}

Status store_refresh_token(platform::CredentialStore& store, std::string_view account_id,
                           std::string_view refresh_token) {
  // Chunks are cut by bytes: a token that is not ASCII could be split inside a character.
  for (char c : refresh_token) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return make_error("The refresh token is not ASCII text and cannot be stored");
    }
  }
  const std::vector<std::string> chunks = split_refresh_token(refresh_token);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    VORN_TRY(write_entry(store, credential_chunk_entry(account_id, i), chunks[i]));
  }
  return write_entry(store, credential_count_entry(account_id), std::to_string(chunks.size()));
}

Result<std::string> load_refresh_token(platform::CredentialStore& store,
                                       std::string_view account_id) {
  auto count = read_count(store, account_id);
  if (!count) return std::move(count).error();
  std::string token;
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto chunk = read_entry(store, credential_chunk_entry(account_id, i));
    if (!chunk) {
      return make_error(fmt::format("Corrupt stored SharePoint session (missing chunk {}): {}", i,
                                    chunk.message()));
    }
    token += *chunk;
  }
  return token;
}

Status delete_refresh_token(platform::CredentialStore& store, std::string_view account_id) {
  auto count = read_count(store, account_id);
  const std::uint64_t chunks = count ? std::min(*count, kMostChunksDeleted) : kChunksWhenUnknown;
  for (std::uint64_t i = 0; i < chunks; ++i) {
    VORN_TRY(delete_entry(store, credential_chunk_entry(account_id, i)));
  }
  return delete_entry(store, credential_count_entry(account_id));
}

}  // namespace vorn::remote
