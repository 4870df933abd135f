// The operating system's credential store: secrets kept by service name and account (the
// Secret Service on Linux), and an in-memory store with the same interface for tests.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace vorn::platform {

// Error texts never carry the secret itself.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The secret stored for the pair, none when there is no such secret; an error when the
  // store itself cannot be reached.
  virtual Result<std::optional<std::string>> get_secret(std::string_view service,
                                                        std::string_view account) = 0;
  // Stores or replaces the secret of the pair.
  virtual Status set_secret(std::string_view service, std::string_view account,
                            std::string_view secret) = 0;
  // Removes the secret of the pair; removing a missing secret succeeds.
  virtual Status delete_secret(std::string_view service, std::string_view account) = 0;
};

// The Secret Service of the desktop session (through libsecret). Stateless: every call talks
// to the service anew, so one object may be shared between threads.
std::shared_ptr<CredentialStore> make_secret_service_store();

// Secrets held in this object only; used by tests. `set_reachable(false)` makes every call
// fail as an absent Secret Service would.
class MemoryCredentialStore : public CredentialStore {
 public:
  Result<std::optional<std::string>> get_secret(std::string_view service,
                                                std::string_view account) override;
  Status set_secret(std::string_view service, std::string_view account,
                    std::string_view secret) override;
  Status delete_secret(std::string_view service, std::string_view account) override;

  void set_reachable(bool reachable);
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  bool reachable_ = true;
  std::map<std::pair<std::string, std::string>, std::string> secrets_;
};

}  // namespace vorn::platform
