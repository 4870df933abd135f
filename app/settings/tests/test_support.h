// Temporary folders and file helpers of the settings tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/settings/settings.h"
#include "tests/support/vorn_test_support.h"

namespace vorn::settings_test {

namespace fs = std::filesystem;

using vorn::test_support::TempDir;

// Missing parent folders are made first, since opening the stream would not create them. Earlier
// content is replaced.
inline void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A file that cannot be opened gives empty text, not an error, so a test that cares must check
// existence itself.
inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Settings rooted in a temporary folder, with an in-memory credential store.
struct TestEnv {
  // Members are initialized in the order declared: env is built from root and store, so it has to
  // stay below both.
  TempDir root;
  std::shared_ptr<platform::MemoryCredentialStore> store =
      std::make_shared<platform::MemoryCredentialStore>();
  SettingsEnv env{SettingsPaths{root.path() / "local", root.path() / "Documents"}, store};
  const SettingsPaths& paths() const { return env.paths; }
  fs::path settings_dir() const { return root.path() / "local" / "Vorn"; }
  std::string app_dir() const { return (root.path() / "app").string(); }
};

}  // namespace vorn::settings_test
