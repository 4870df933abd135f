/*
 * Checks the in-memory credential store: secrets are kept apart by service and account, and an
 * unreachable store makes get, set and delete fail.
 */
#include "app/platform/credential_store.h"

#include <gtest/gtest.h>

namespace vorn::platform {
namespace {

TEST(MemoryCredentialStore, KeepsSecretsPerServiceAndAccount) {
  MemoryCredentialStore store;
  ASSERT_TRUE(store.set_secret("svc", "a", "one"));
  ASSERT_TRUE(store.set_secret("svc", "b", "two"));
  ASSERT_TRUE(store.set_secret("svc", "a", "three"));
  EXPECT_EQ(store.get_secret("svc", "a").value(), std::optional<std::string>("three"));
  EXPECT_EQ(store.get_secret("svc", "b").value(), std::optional<std::string>("two"));
  // A missing secret is a successful result holding no value, unlike the failed result of an
  // unreachable store.
  EXPECT_EQ(store.get_secret("other", "a").value(), std::nullopt);
  ASSERT_TRUE(store.delete_secret("svc", "a"));
  // Deleting a secret that is already gone succeeds too.
  ASSERT_TRUE(store.delete_secret("svc", "a"));
  EXPECT_EQ(store.get_secret("svc", "a").value(), std::nullopt);
}

TEST(MemoryCredentialStore, UnreachableStoreFailsWithoutTheSecret) {
  MemoryCredentialStore store;
  ASSERT_TRUE(store.set_secret("svc", "a", "hunter2"));
  store.set_reachable(false);
  auto got = store.get_secret("svc", "a");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.message().find("hunter2"), std::string::npos);
  EXPECT_FALSE(store.set_secret("svc", "a", "x"));
  EXPECT_FALSE(store.delete_secret("svc", "a"));
}

}  // namespace
}  // namespace vorn::platform
