// vorn-invoke --listen: the built page and the command table with its events over loopback HTTP,
// behind a random token, for end-to-end tests in a browser. Never part of the shipped program.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "app/commands/commands.h"

namespace vorn::tools {

// Hands an event to the page that the harness serves.
using PageEventSink = std::function<void(std::string_view event, const commands::ReplyJson&)>;

struct ListenOptions {
  std::string port;                   // "0" picks a free port
  std::filesystem::path page_dir;     // the built page (ui/dist)
  std::function<void()> before_exit;  // runs once serving has stopped (closes open sessions)
  // Given the page's event sink once serving starts: events of the same process that do not come
  // from a page command (the HTTP interface's) reach the page through it, as in the window.
  std::function<void(PageEventSink)> attach_events;
};

// The folder of the built page: $VORN_PAGE_DIR, else ui/dist two levels above the executable's
// folder (build*/bin/vorn-invoke in the repository).
std::filesystem::path default_page_dir();

// Serves until SIGINT or SIGTERM, or until the page destroys the window. Prints exactly one line
// "url: http://127.0.0.1:PORT/#token=TOKEN" to `out` once listening. Returns the exit status.
int run_listen_server(const ListenOptions& options, std::ostream& out, std::ostream& err);

// Exposed for tests.
bool token_matches(std::string_view expected, std::string_view given);
bool url_allowed(std::string_view url);
bool path_allowed(const std::filesystem::path& path, const std::filesystem::path& home);

}  // namespace vorn::tools
