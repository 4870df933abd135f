/*
 * Opens targets and reveals items by trying the desktop's own service first and a simpler way
 * second. A path is turned into a URI for GIO or the file manager; if GIO fails, xdg-open is
 * started with the original target. Revealing falls back to opening the parent folder through that
 * same route.
 */
#include "app/platform/opener.h"

#include <gio/gio.h>

#include <memory>

namespace vorn::platform {
namespace {

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFree>;

// Takes the message out of a GError and frees it.
std::string take_message(GError* error, const char* fallback) {
  if (error == nullptr) return fallback;
  std::string message = error->message;
  g_error_free(error);
  return message;
}

Result<std::string> to_uri(const std::string& target) {
  if (g_uri_peek_scheme(target.c_str()) != nullptr) return target;
  GError* error = nullptr;
  GString_ uri(g_filename_to_uri(target.c_str(), nullptr, &error));
  if (!uri) return make_error(take_message(error, "Invalid path"));
  return std::string(uri.get());
}

// True means only that the process was started: its exit status is not seen, so a target xdg-open
// cannot handle still counts as success.
bool spawn_xdg_open(const std::string& target) {
  GString_ program(g_find_program_in_path("xdg-open"));
  if (!program) return false;
  // An argument vector, never a shell line: the target reaches xdg-open as one argument.
  gchar* argv[] = {program.get(), const_cast<gchar*>(target.c_str()), nullptr};
  return g_spawn_async(
             nullptr, argv, nullptr,
             static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
             nullptr, nullptr, nullptr, nullptr) != FALSE;
}

Status show_items_over_dbus(const std::string& uri) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return make_error(take_message(error, "No session bus"));
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.c_str());
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  // The call is synchronous, so the connection reference can go before either outcome is handled.
  g_object_unref(bus);
  if (reply == nullptr) return make_error(take_message(error, "ShowItems failed"));
  g_variant_unref(reply);
  return {};
}

}  // namespace

Status open_with_default_handler(const std::string& target) {
  auto uri = to_uri(target);
  if (!uri) return std::move(uri).error();
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri->c_str(), nullptr, &error)) return {};
  // Taken before the fallback runs, so that GIO's reason is the one reported when both ways fail.
  std::string message = take_message(error, "No application can open this item");
  if (spawn_xdg_open(target)) return {};
  return make_error(std::move(message));
}

Status open_with_xdg_open(const std::string& uri) {
  if (spawn_xdg_open(uri)) return {};
  return make_error("xdg-open could not be started");
}

Status reveal_in_file_manager(const std::filesystem::path& path) {
  auto uri = to_uri(path.string());
  if (!uri) return std::move(uri).error();
  // A failed call is not reported; from here on only the outcome of opening the folder reaches the
  // caller.
  if (show_items_over_dbus(*uri)) return {};
  std::filesystem::path parent = path.parent_path();
  if (parent.empty()) parent = path;
  return open_with_default_handler(parent.string());
}

}  // namespace vorn::platform
