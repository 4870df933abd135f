/*
 * Keeps a line-based diagnostics log with numbered older copies, and holds two pieces of start-up
 * state for later callers: a pending workbook path and the external interface's status. setup_app
 * drives the sequence: the log comes up first, then the hooks and the argument search run. The
 * free log functions all end in one process-wide DiagLog, whose append drops lines until init has
 * set a path. The pending path and the status each sit in a function-local static behind their own
 * mutex, so threads can store and read them concurrently.
 */
#include "app/startup/startup.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ostream>
#include <system_error>
#include <utility>

#include "app/platform/known_folders.h"

#ifndef VORN_VERSION
// Must stay a string literal, because diag_start_detail joins it to its neighbours at compile
// time. The tests expect 0.5.0, so their build has to define it.
#define VORN_VERSION "0.0.0"
#endif

namespace vorn::startup {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogName = "vorn-diag.log";

fs::path copy_path(const fs::path& folder, int n) {
  return folder / fmt::format("vorn-diag.{}.log", n);
}

// Text with each invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t lo = 0x80, hi = 0xBF;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      // Without these two bounds, overlong forms (E0 80..9F) and UTF-16 surrogates (ED A0..BF)
      // would pass as valid.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      // The same for four bytes: F0 below 90 is overlong, and F4 above 8F lies beyond U+10FFFF.
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    std::size_t valid = 1;
    if (len != 0) {
      // The second byte has a narrowed range; the rest are plain continuation bytes.
      for (; valid < len && i + valid < s.size(); ++valid) {
        const auto b = static_cast<unsigned char>(s[i + valid]);
        const std::uint32_t min = valid == 1 ? lo : 0x80, max = valid == 1 ? hi : 0xBF;
        if (b < min || b > max) break;
      }
    }
    if (len != 0 && valid == len) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      // One replacement covers the lead byte and the continuation bytes accepted so far. E2 82 41
      // stops at valid = 2, giving one U+FFFD, and the 41 is read afresh as "A". A byte that
      // cannot lead has valid = 1, so the loop still advances.
      out.append("\xEF\xBF\xBD");
      i += valid;
    }
  }
  return out;
}

// Writes all of `line`; a write cut short by a signal is retried, any other failure ends it.
void write_line(int fd, std::string_view line) {
  while (!line.empty()) {
    const ssize_t n = ::write(fd, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero ends the loop too, since retrying without progress could spin forever.
    if (n <= 0) return;
    line.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

DiagLog::DiagLog(DiagClock clock) : clock_(std::move(clock)) {
  // An empty std::function throws when called, so the default is filled in here and timestamp()
  // needs no check.
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

void DiagLog::init(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);  // A failure leaves every later line unwritten.
  rotate_diag_logs(folder);
  {
    // The lock must end before append below, which takes path_mutex_ again through path();
    // std::mutex is not recursive.
    std::lock_guard lock(path_mutex_);
    if (!path_) path_ = folder / kLogName;
  }
  append("app.start", diag_start_detail());
}

std::optional<fs::path> DiagLog::path() const {
  std::lock_guard lock(path_mutex_);
  return path_;
}

std::string DiagLog::timestamp() const { return format_diag_timestamp(clock_()); }

void DiagLog::append(std::string_view event, std::string_view detail) {
  const auto file = path();
  if (!file) return;
  // Built before line_mutex_ is taken, so a supplied clock may be called from several threads at
  // once.
  const std::string line =
      fmt::format("{} [{}] {} {}\n", timestamp(), ::getpid(), event, sanitize_diag_detail(detail));
  std::lock_guard lock(line_mutex_);
  const int fd = ::open(file->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  write_line(fd, line);
  ::close(fd);
}

void rotate_diag_logs(const fs::path& folder) {
  const fs::path log = folder / kLogName;
  struct stat st {};
  if (::stat(log.c_str(), &st) != 0) return;
  // Strictly above: a log of exactly 2,097,152 bytes stays, one of 2,097,153 is moved.
  if (static_cast<std::uintmax_t>(st.st_size) <= kDiagRotateAbove) return;
  // Each step may fail (a missing copy); the next still runs.
  std::error_code ec;
  fs::remove(copy_path(folder, 3), ec);
  // The highest number moves first. Moving copy 1 before copy 2 would overwrite copy 2, since
  // rename replaces its target.
  std::rename(copy_path(folder, 2).c_str(), copy_path(folder, 3).c_str());
  std::rename(copy_path(folder, 1).c_str(), copy_path(folder, 2).c_str());
  std::rename(log.c_str(), copy_path(folder, 1).c_str());
}

DiagLog& process_diag_log() {
  // Never destroyed: detached runtime tasks may still write while the process ends.
  static DiagLog* log = new DiagLog();
  return *log;
}

void init_diag_log(const fs::path& folder) { process_diag_log().init(folder); }

void append_diag_line(std::string event, std::string detail) {
  process_diag_log().append(event, detail);
}

void append_diag_line_str(std::string_view event, std::string_view detail) {
  process_diag_log().append(event, detail);
}

std::string format_diag_timestamp() { return process_diag_log().timestamp(); }

std::string format_diag_timestamp(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto since = duration_cast<nanoseconds>(now.time_since_epoch());
  std::int64_t secs = 0, nanos = 0;
  // Zero and earlier times keep both values at 0, so no division or remainder below sees a
  // negative number.
  if (since.count() > 0) {
    secs = since.count() / 1'000'000'000;
    nanos = since.count() % 1'000'000'000;
  }
  const std::int64_t days = secs / 86'400;
  const std::int64_t sod = secs % 86'400;
  // Civil date from days since 1970, in 400-year eras counted from 0000-03-01.
  const std::int64_t z = days + 719'468;
  const std::int64_t era = z / 146'097;
  const std::int64_t doe = z - era * 146'097;
  // The corrections take out leap days before dividing by 365. For 2100-03-01, doe is 36,524 and
  // (36,524 - 25 + 1) / 365 = 100; without the 36'524 term it would be 99 and the date would come
  // out as 2100-02-29.
  const std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Years start in March here, which puts the leap day last; mp 0 is March and 11 is February. Day
  // 19,787 (2024-03-05) gives doe 8,770, yoe 24, doy 4 and mp 0, hence day 5, month 3 and year
  // 2024.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", year, month, day, sod / 3'600,
                     sod % 3'600 / 60, sod % 60, nanos / 1'000'000);
}

std::string sanitize_diag_detail(std::string_view detail) {
  std::string out(detail);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

void vorn_diag_log(std::string_view event, std::string_view detail) {
  append_diag_line(fmt::format("ui.{}", event), std::string(detail));
}

std::optional<std::string> vorn_diag_log_path() {
  auto p = process_diag_log().path();
  if (!p) return std::nullopt;
  return lossy_utf8(p->native());
}

std::string diag_start_detail() { return "version=" VORN_VERSION " os=linux"; }

// ---- Pending open path ----

namespace {

std::mutex& pending_mutex() {
  static std::mutex m;
  return m;
}
std::optional<std::string>& pending_path() {
  static std::optional<std::string> p;
  return p;
}

}  // namespace

std::optional<std::string> find_workbook_argument(const std::vector<std::string>& args) {
  constexpr std::string_view kSuffix = ".vorn";
  for (const std::string& arg : args) {
    // Replacing invalid UTF-8 never touches ASCII bytes, so a byte-wise suffix test matches.
    if (!std::string_view(arg).ends_with(kSuffix)) continue;
    struct stat st {};
    // stat follows symbolic links, so a dangling link is passed over while a link to an existing
    // file, or a folder, is accepted.
    if (::stat(arg.c_str(), &st) != 0) continue;
    return arg;
  }
  return std::nullopt;
}

void store_pending_open_path(std::string path) {
  std::lock_guard lock(pending_mutex());
  pending_path() = std::move(path);
}

std::optional<std::string> vorn_take_pending_open_path() {
  std::lock_guard lock(pending_mutex());
  // The exchange leaves the slot empty. Moving from the optional alone would leave it engaged, and
  // a second take would return a leftover string.
  return std::exchange(pending_path(), std::nullopt);
}

// ---- The external interface ----

namespace {

std::mutex& interface_mutex() {
  static std::mutex m;
  return m;
}
ExternalInterfaceStatus& interface_status() {
  static ExternalInterfaceStatus s;
  return s;
}

}  // namespace

void store_external_interface_status(ExternalInterfaceStatus status) {
  std::lock_guard lock(interface_mutex());
  interface_status() = std::move(status);
}

ExternalInterfaceStatus external_interface_status() {
  std::lock_guard lock(interface_mutex());
  // The copy is made while the lock is held; a returned reference would be read outside it.
  return interface_status();
}

// ---- Setup and second start ----

void start_diag_log() {
  if (auto dir = platform::settings_dir()) init_diag_log(*dir / "logs");
}

void report_stale_sweep(std::size_t removed, std::ostream& err) {
  if (removed == 0) return;
  err << fmt::format("vorn: removed {} stale workbook temp director(ies)\n", removed);
  err.flush();
}

void setup_app(const std::vector<std::string>& args, const SetupHooks& hooks, std::ostream& err) {
  // Runs before the hooks so that they can already write lines and ask for the log's path.
  start_diag_log();
  if (hooks.start_external_interface) hooks.start_external_interface();
  if (auto path = find_workbook_argument(args)) store_pending_open_path(std::move(*path));
  if (hooks.set_main_titlebar_dark) hooks.set_main_titlebar_dark();
  if (hooks.sweep_stale_workbook_sessions)
    report_stale_sweep(hooks.sweep_stale_workbook_sessions(), err);
}

std::optional<std::string> second_instance_open_path(const std::vector<std::string>& args) {
  return find_workbook_argument(args);
}

}  // namespace vorn::startup
