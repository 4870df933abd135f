// Start-up of the desktop program without its window: the diagnostics log, the pending open path,
// the setup steps the shell runs once, and the hand-over of a second start.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::startup {

// ---- Diagnostics log ----

using DiagClock = std::function<std::chrono::system_clock::time_point()>;

// One diagnostics log: the path is set at most once, and a lock spans the open, write and close of
// each line. The process has one (below); tests make their own with a fake clock.
class DiagLog {
 public:
  explicit DiagLog(DiagClock clock = nullptr);

  // Creates the folder, rotates an oversized log, sets the path (first call wins) and writes the
  // "app.start" line.
  void init(const std::filesystem::path& folder);
  // Appends one line; does nothing while the path is unset. Never fails towards the caller.
  void append(std::string_view event, std::string_view detail);
  std::optional<std::filesystem::path> path() const;
  std::string timestamp() const;

 private:
  DiagClock clock_;
  mutable std::mutex path_mutex_;
  std::optional<std::filesystem::path> path_;
  std::mutex line_mutex_;
};

inline constexpr std::uintmax_t kDiagRotateAbove = 2 * 1024 * 1024;

// Moves vorn-diag.log to vorn-diag.1.log (and older copies up to .3) when it is above 2 MiB.
void rotate_diag_logs(const std::filesystem::path& folder);

// The process's log (DIAG_LOG_PATH and DIAG_LOG_LOCK live in it).
DiagLog& process_diag_log();

void init_diag_log(const std::filesystem::path& folder);
void append_diag_line(std::string event, std::string detail);
void append_diag_line_str(std::string_view event, std::string_view detail);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC; a time before 1970 gives 1970-01-01T00:00:00.000Z.
std::string format_diag_timestamp();
std::string format_diag_timestamp(std::chrono::system_clock::time_point now);

// CR and LF each become one space.
std::string sanitize_diag_detail(std::string_view detail);

// Appends "ui." + event for the page.
void vorn_diag_log(std::string_view event, std::string_view detail);
// The current log file's path as text (invalid UTF-8 replaced by U+FFFD), or none while off.
std::optional<std::string> vorn_diag_log_path();

// The detail of the "app.start" line.
std::string diag_start_detail();

// ---- Pending open path ----

// The first argument (program path included) that ends in ".vorn" and whose metadata can be read.
std::optional<std::string> find_workbook_argument(const std::vector<std::string>& args);

// PENDING_OPEN_PATH: stored once by the setup, taken once by the page.
void store_pending_open_path(std::string path);
std::optional<std::string> vorn_take_pending_open_path();

// ---- The external interface ----

// What became of starting the external HTTP interface in this process, for the page to say; set
// by the start-up (EXTERNAL_INTERFACE_STATUS).
struct ExternalInterfaceStatus {
  std::string state = "off";  // "off" (not started), "listening" or "unavailable"
  std::uint16_t port = 0;
  std::string error;  // why it is unavailable
};
void store_external_interface_status(ExternalInterfaceStatus status);
ExternalInterfaceStatus external_interface_status();

// ---- Setup and second start ----

// What the setup needs from parts of the program that live elsewhere; an empty hook is skipped.
struct SetupHooks {
  // Starts the external HTTP interface on the runtime; not awaited.
  std::function<void()> start_external_interface;
  // Makes the title bar of the window "main" dark, when that window exists.
  std::function<void()> set_main_titlebar_dark;
  // Removes stale workbook session folders; returns how many it removed.
  std::function<std::size_t()> sweep_stale_workbook_sessions;
};

// Starts the diagnostics log in <settings folder>/logs; stays off when there is no such folder.
void start_diag_log();

// Writes "vorn: removed {} stale workbook temp director(ies)" when `removed` > 0.
void report_stale_sweep(std::size_t removed, std::ostream& err);

// The setup hook's steps in order: log, external interface, pending path, title bar, sweep.
// `args` is the process's command line, program path first. Never fails.
void setup_app(const std::vector<std::string>& args, const SetupHooks& hooks, std::ostream& err);

// A second start: the workbook path to emit as "vorn://open-workbook-path", if any. The shell
// restores and focuses "main" itself; the pending path is left alone.
std::optional<std::string> second_instance_open_path(const std::vector<std::string>& args);

inline constexpr std::string_view kOpenWorkbookPathEvent = "vorn://open-workbook-path";

}  // namespace vorn::startup
