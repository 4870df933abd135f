// Desktop notifications: the freedesktop notification service on the session bus, and an
// in-memory recorder with the same interface for tests and the headless harness.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/result.h"

namespace vorn::platform {

struct Notification {
  std::string title;
  std::string body;
  bool operator==(const Notification&) const = default;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // The freedesktop service has no per-application permission: what is shown is the desktop's
  // choice (do-not-disturb and the like), so both answer granted.
  virtual bool permission_granted() { return true; }
  virtual std::string request_permission() { return "granted"; }
  virtual Status send(const Notification& notification) = 0;
};

// org.freedesktop.Notifications.Notify on the session bus. Blocks for at most a few seconds;
// call it off the user-interface thread. The body is escaped when the server reads markup, so a
// task title is shown as typed.
class DesktopNotifier final : public Notifier {
 public:
  explicit DesktopNotifier(std::string app_name) : app_name_(std::move(app_name)) {}
  Status send(const Notification& notification) override;

 private:
  std::string app_name_;
};

// Keeps what was sent, in order; safe to use from any thread.
class NotificationRecorder final : public Notifier {
 public:
  Status send(const Notification& notification) override;
  std::vector<Notification> sent() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Notification> sent_;
};

}  // namespace vorn::platform
