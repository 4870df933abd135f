/*
 * Keeps secrets under a (service, account) pair in two interchangeable ways: through libsecret's
 * blocking calls, and in a mutex-guarded map. The libsecret path copies its arguments into
 * terminated strings, makes one call, and leaves freeing the error and the secret to small owner
 * objects, whichever return is taken. Both ways report a missing secret as an empty optional and a
 * failing store as an error, so a caller can tell "nothing stored yet" from "cannot store here".
 */
#include "credential_store.h"

#include <libsecret/secret.h>

#include "fmt/format.h"

namespace vorn::platform {

namespace {

// Items are found by the two attributes; the schema name keeps them apart from other programs.
const SecretSchema kCredentialSchema = {"org.vorn.Credential",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};

// Owns a GError and frees it on scope exit.
class ErrorHolder {
 public:
  ErrorHolder() = default;
  ~ErrorHolder() {
    if (error_) g_error_free(error_);
  }
  ErrorHolder(const ErrorHolder&) = delete;
  ErrorHolder& operator=(const ErrorHolder&) = delete;
  // libsecret writes its error through this address. GLib expects the pointer to be null
  // beforehand, so each call needs a fresh holder.
  GError** out() { return &error_; }
  explicit operator bool() const { return error_ != nullptr; }
  std::string text() const {
    return fmt::format("Credential store unavailable: {}",
                       error_ && error_->message ? error_->message : "unknown error");
  }

 private:
  GError* error_ = nullptr;
};

// Owns a secret returned by libsecret, which wipes it when freed.
class SecretText {
 public:
  // Takes ownership of `text`, which may be null when the lookup found nothing.
  explicit SecretText(gchar* text) : text_(text) {}
  ~SecretText() {
    if (text_) secret_password_free(text_);
  }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  const gchar* get() const { return text_; }

 private:
  gchar* text_;
};

class SecretServiceStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> get_secret(std::string_view service,
                                                std::string_view account) override {
    // A string_view need not end in a NUL, which the C interface requires, hence the copies.
    const std::string s(service), a(account);
    ErrorHolder error;
    SecretText found(secret_password_lookup_sync(&kCredentialSchema, nullptr, error.out(),
                                                 "service", s.c_str(), "account", a.c_str(),
                                                 nullptr));
    // A null result means either no match or a failure, so the error has to be tested before the
    // pointer.
    if (error) return make_error(error.text());
    if (!found.get()) return std::optional<std::string>();
    return std::optional<std::string>(std::string(found.get()));
  }

  Status set_secret(std::string_view service, std::string_view account,
                    std::string_view secret) override {
    const std::string s(service), a(account), value(secret);
    // The label is for people browsing their keyring, for example "Vorn: vorn-data-protection
    // (at-rest-key)". Lookups go by the attributes, so rewording it loses no stored item.
    const std::string label = fmt::format("Vorn: {} ({})", s, a);
    ErrorHolder error;
    // The attributes are variadic name and value pairs, and the last nullptr ends the list. An
    // item with the same attributes is replaced.
    secret_password_store_sync(&kCredentialSchema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                               value.c_str(), nullptr, error.out(), "service", s.c_str(), "account",
                               a.c_str(), nullptr);
    if (error) return make_error(error.text());
    return {};
  }

  Status delete_secret(std::string_view service, std::string_view account) override {
    const std::string s(service), a(account);
    ErrorHolder error;
    // The call returns false both on failure and when nothing matched. Judging by the error alone
    // is what makes deleting a missing secret succeed.
    secret_password_clear_sync(&kCredentialSchema, nullptr, error.out(), "service", s.c_str(),
                               "account", a.c_str(), nullptr);
    if (error) return make_error(error.text());
    return {};
  }
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store() {
  return std::make_shared<SecretServiceStore>();
}

Result<std::optional<std::string>> MemoryCredentialStore::get_secret(std::string_view service,
                                                                     std::string_view account) {
  std::lock_guard lock(mutex_);
  // Tested before the lookup, so an unreachable store gives an error rather than "no such secret".
  if (!reachable_) return make_error("Credential store unavailable: not reachable");
  // The key is a pair, not a joined string, so ("ab", "c") and ("a", "bc") stay separate entries.
  auto it = secrets_.find({std::string(service), std::string(account)});
  if (it == secrets_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Status MemoryCredentialStore::set_secret(std::string_view service, std::string_view account,
                                         std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (!reachable_) return make_error("Credential store unavailable: not reachable");
  secrets_[{std::string(service), std::string(account)}] = std::string(secret);
  return {};
}

Status MemoryCredentialStore::delete_secret(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  if (!reachable_) return make_error("Credential store unavailable: not reachable");
  secrets_.erase({std::string(service), std::string(account)});
  return {};
}

// Changes the flag and leaves the map alone: secrets stored earlier can be read again once the
// store is reachable.
void MemoryCredentialStore::set_reachable(bool reachable) {
  std::lock_guard lock(mutex_);
  reachable_ = reachable;
}

// Counts the entries even while the store is marked unreachable.
size_t MemoryCredentialStore::size() const {
  std::lock_guard lock(mutex_);
  return secrets_.size();
}

}  // namespace vorn::platform
