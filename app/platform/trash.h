// Moving files and folders to the desktop's trash (the freedesktop trash through GIO).
#pragma once

#include <filesystem>

#include "core/result.h"

namespace vorn::platform {

// Moves one file, folder (with everything in it) or link to the trash. The error is GIO's
// message. Callers check afterwards whether the path is really gone.
Status move_to_trash(const std::filesystem::path& path);

}  // namespace vorn::platform
