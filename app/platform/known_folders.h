// Where the operating system keeps per-user data: the local application-data folder and the
// Documents folder (XDG locations on Linux).
#pragma once

#include <filesystem>
#include <optional>

namespace vorn::platform {

// $XDG_DATA_HOME when absolute, else ~/.local/share; none when neither can be found.
std::optional<std::filesystem::path> local_app_data_dir();

// The per-user settings folder: local_app_data_dir()/Vorn.
std::optional<std::filesystem::path> settings_dir();

// The user's configuration folder: $XDG_CONFIG_HOME when absolute, else ~/.config; none when
// neither can be found.
std::optional<std::filesystem::path> config_dir();

// The XDG documents folder (user-dirs.dirs XDG_DOCUMENTS_DIR, else ~/Documents when it
// exists); none when it cannot be determined.
std::optional<std::filesystem::path> documents_dir();

}  // namespace vorn::platform
