// Opening files, folders and URLs with the desktop's default handler, and showing an item
// selected in the file manager.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"

namespace vorn::platform {

// Opens an absolute path or a URI (anything with a scheme) with the default handler: GIO
// first, then `xdg-open` started with an argument vector. The error is GIO's message.
Status open_with_default_handler(const std::string& target);

// Hands `uri` to `xdg-open` found on PATH, started with an argument vector (never a shell line)
// and not waited for. Fails when no xdg-open is installed or it cannot be started.
Status open_with_xdg_open(const std::string& uri);

// Asks the file manager to show `path` selected (org.freedesktop.FileManager1.ShowItems on the
// session bus); when no file manager answers, opens the folder that holds `path` instead.
Status reveal_in_file_manager(const std::filesystem::path& path);

}  // namespace vorn::platform
