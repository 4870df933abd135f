/*
 * Works out per-user folders from environment variables, the password database and the desktop's
 * user-dirs.dirs file. Each lookup prefers an absolute path from the environment, falls back to a
 * place under the home directory, and gives none when no home can be found. No folder is created
 * here, so a returned path may not exist yet.
 */
#include "known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace vorn::platform {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return fs::path(home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
    return fs::path(pw->pw_dir);
  return std::nullopt;
}

std::optional<fs::path> xdg_dir(const char* var, const char* fallback) {
  // A relative value is ignored like an unset one. With HOME=/home/u and XDG_DATA_HOME unset, the
  // data folder is /home/u/.local/share.
  if (const char* v = std::getenv(var); v && *v == '/') return fs::path(v);
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / fallback;
}

// Reads XDG_DOCUMENTS_DIR="$HOME/..." from user-dirs.dirs.
std::optional<fs::path> user_dirs_documents(const fs::path& home) {
  auto config = xdg_dir("XDG_CONFIG_HOME", ".config");
  if (!config) return std::nullopt;
  // If the file is missing, the first getline fails and the function returns none.
  std::ifstream in(*config / "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // "$HOME/Docs" leaves "/Docs" after 5 characters. relative_path() drops the slash, without
    // which `/` would discard `home` and yield "/Docs".
    if (v.rfind("$HOME", 0) == 0) return home / fs::path(v.substr(5)).relative_path();
    if (!v.empty() && v.front() == '/') return fs::path(v);
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> local_app_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::optional<fs::path> settings_dir() {
  auto base = local_app_data_dir();
  if (!base) return std::nullopt;
  return *base / "Vorn";
}

std::optional<fs::path> config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::optional<fs::path> documents_dir() {
  auto home = home_dir();
  if (!home) return std::nullopt;
  if (auto d = user_dirs_documents(*home)) return d;
  std::error_code ec;
  fs::path docs = *home / "Documents";
  // The error_code form reports failure as false instead of throwing.
  if (fs::is_directory(docs, ec)) return docs;
  return std::nullopt;
}

}  // namespace vorn::platform
