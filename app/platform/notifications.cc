/*
 * Shows a notification through the desktop's notification service, or stores it in memory. The bus
 * path connects to the session bus, asks the server for its capabilities when there is a body,
 * escapes the body if needed, then calls Notify and waits for the reply. Failures come back as an
 * error Status with GLib's message or a fallback text. The in-memory path shares only the
 * interface and guards its list with a mutex.
 */
#include "app/platform/notifications.h"

#include <gio/gio.h>

#include <memory>

namespace vorn::platform {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// Applies to each call separately: a send with a body makes two, so a silent server can hold it
// for about 10 seconds.
constexpr int kCallTimeoutMs = 5000;

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
struct GObjectUnref {
  void operator()(void* p) const { g_object_unref(p); }
};
// A GVariant is not a GObject, so it needs its own unref call.
struct GVariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using OwnedText = std::unique_ptr<char, GFree>;
using OwnedBus = std::unique_ptr<GDBusConnection, GObjectUnref>;
using OwnedVariant = std::unique_ptr<GVariant, GVariantUnref>;

// Consumes error: the text is copied before the free, and the caller must not touch the pointer
// again.
std::string take_message(GError* error, const char* fallback) {
  if (error == nullptr) return fallback;
  std::string message = error->message;
  g_error_free(error);
  return message;
}

// Whether the server reads the body as markup; an unanswered question counts as yes, so that
// escaping errs on the side of showing the text literally.
bool server_reads_markup(GDBusConnection* bus) {
  OwnedVariant reply(g_dbus_connection_call_sync(
      bus, kService, kPath, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
  if (!reply) return true;
  GVariantIter* iter = nullptr;
  g_variant_get(reply.get(), "(as)", &iter);
  bool markup = false;
  const gchar* capability = nullptr;
  while (g_variant_iter_loop(iter, "&s", &capability)) {
    if (g_strcmp0(capability, "body-markup") == 0) markup = true;
  }
  g_variant_iter_free(iter);
  return markup;
}

}  // namespace

Status DesktopNotifier::send(const Notification& notification) {
  GError* error = nullptr;
  OwnedBus bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) return make_error(take_message(error, "No session bus"));
  std::string body = notification.body;
  if (!body.empty() && server_reads_markup(bus.get())) {
    OwnedText escaped(g_markup_escape_text(body.c_str(), -1));
    body = escaped.get();
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("vorn"));
  // g_variant_new empties both builders and returns a floating reference, which the call below
  // takes over, so params needs no unref on either outcome. The 0 replaces no earlier notification
  // and -1 leaves the expiry to the server.
  GVariant* params = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, "",
                                   notification.title.c_str(), body.c_str(), &actions, &hints, -1);
  OwnedVariant reply(g_dbus_connection_call_sync(
      bus.get(), kService, kPath, kService, "Notify", params, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error));
  if (!reply) return make_error(take_message(error, "The notification service did not answer"));
  return {};
}

Status NotificationRecorder::send(const Notification& notification) {
  std::lock_guard lock(mutex_);
  sent_.push_back(notification);
  return {};
}

std::vector<Notification> NotificationRecorder::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

}  // namespace vorn::platform
