/*
 * Hands one path to GIO's trash call and turns a failure into a Status whose text is copied before
 * the GError that owns it is freed.
 */
#include "app/platform/trash.h"

#include <gio/gio.h>

namespace vorn::platform {

Status move_to_trash(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const gboolean ok = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (ok) return {};
  std::string message = error != nullptr ? error->message : "Unable to move to the trash";
  if (error != nullptr) g_error_free(error);
  return make_error(std::move(message));
}

}  // namespace vorn::platform
