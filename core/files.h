// File helpers shared by every subsystem: the retrying rename and the atomic whole-file rewrite.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "result.h"

namespace vorn {

// Sleep used between rename attempts; tests swap it for a fake clock.
using SleepFn = std::function<void(int milliseconds)>;
// One rename attempt; returns 0 or an errno value. Tests swap it to inject failures.
using RenameFn = std::function<int(const std::filesystem::path&, const std::filesystem::path&)>;

// Renames `from` over `to`, up to 20 attempts 100 ms apart; the error is the last failure's
// text as "<message> (os error <code>)".
Status rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to);
Status rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to,
                         const RenameFn& rename_once, const SleepFn& sleep);

// Writes `bytes` to a temporary file beside `path`, flushes and fsyncs it, renames it over
// `path` with rename_with_retry, then fsyncs the folder. On failure the old file stays whole
// and the temporary file is removed.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Reads a whole file; the error is the operating system's text.
Result<std::string> read_file(const std::filesystem::path& path);

// "<strerror> (os error <code>)", the form file failures are reported in.
std::string os_error_text(int code);
// The same form for a std::filesystem failure; other error categories keep their own message.
std::string fs_error_text(const std::error_code& ec);

}  // namespace vorn
