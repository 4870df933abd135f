// Command bodies of the application shell: the pending open path, the title bar, the diagnostics
// log and the storage-permission answers that are fixed on the desktop.
#include "app/commands/command_kit.h"
#include "app/startup/startup.h"

namespace vorn::commands {
namespace shell {

Result<std::optional<std::string>> vorn_take_pending_open_path() {
  return startup::vorn_take_pending_open_path();
}

Status vorn_set_titlebar_theme(Window& window, bool dark) {
  window.set_titlebar_theme(dark);
  return {};
}

Status vorn_diag_log(const std::string& event, const std::string& detail) {
  startup::vorn_diag_log(event, detail);
  return {};
}

Result<std::optional<std::string>> vorn_diag_log_path() { return startup::vorn_diag_log_path(); }

// Whether the external HTTP interface is listening, and why not: {"state", "port", "error"}.
Result<Json> vorn_get_external_interface_status() {
  const startup::ExternalInterfaceStatus status = startup::external_interface_status();
  return Json{{"state", status.state},
              {"port", status.port},
              {"error", status.error.empty() ? Json(nullptr) : Json(status.error)}};
}

// The desktop needs no permission to reach storage and has no external storage root.
Result<bool> vorn_has_storage_permission() { return true; }
Status vorn_request_storage_permission() { return {}; }
Result<Json> vorn_get_external_storage_root() { return Json(nullptr); }

constexpr CommandEntry kRows[] = {
    VORN_SYNC(vorn_take_pending_open_path),      VORN_SYNC(vorn_set_titlebar_theme, "dark"),
    VORN_SYNC(vorn_diag_log, "event", "detail"), VORN_SYNC(vorn_diag_log_path),
    VORN_SYNC(vorn_has_storage_permission),      VORN_SYNC(vorn_request_storage_permission),
    VORN_SYNC(vorn_get_external_storage_root),   VORN_SYNC(vorn_get_external_interface_status),
};

}  // namespace shell

std::span<const CommandEntry> shell_command_rows() { return shell::kRows; }

}  // namespace vorn::commands
