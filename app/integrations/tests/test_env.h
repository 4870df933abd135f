// Surroundings of the integration tests: a temporary application directory, an in-memory
// credential store, a clock that only pretends to sleep, and loopback fakes of the services.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/integrations/integrations.h"
#include "app/platform/credential_store.h"
#include "tests/fakes/services/fake_service.h"
#include "tests/fakes/services/manual_clock.h"
#include "tests/support/vorn_test_support.h"

namespace vorn::integrations::testing {

namespace fs = std::filesystem;
using fakes::FakeReply;
using fakes::FakeService;
using fakes::ManualClock;
using fakes::RecordedRequest;

// Parent directories are created first because an output stream does not make them. Binary mode
// and truncation leave exactly the bytes of `text` in the file, replacing what was there.
inline void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::string read_text(const fs::path& path) { return test_support::slurp(path); }

class IntegrationTest : public ::testing::Test {
 protected:
  // The gate is not a member of the fixture, so building a new fixture for the next test does not
  // reset it; this call does.
  void SetUp() override { reset_slack_call_gate_for_tests(); }

  IntegrationEnv env() {
    // The result holds a pointer to `clock`, so it must not outlive the fixture.
    return IntegrationEnv{settings_env, &clock,
                          ServiceBases{chat.base(), slack.base(), airtable.base()}};
  }
  std::string app_dir() const { return (root.path() / "app").string(); }
  fs::path app_path(std::string_view file) const { return root.path() / "app" / file; }

  test_support::TempDir root{"vorn-integrations"};
  std::shared_ptr<platform::MemoryCredentialStore> store =
      std::make_shared<platform::MemoryCredentialStore>();
  // Must stay below `root` and `store`: members are initialised in declaration order, and this
  // initialiser reads both.
  SettingsEnv settings_env{SettingsPaths{root.path() / "local", root.path() / "Documents"}, store};
  ManualClock clock;
  FakeService chat, slack, airtable;
};

}  // namespace vorn::integrations::testing
