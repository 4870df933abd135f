// The desktop program: the single running copy, the window "main" with the embedded page, the
// page bridge to the command table, and the shell operations the page may use.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace vorn::commands {
class AppHandle;
}

namespace vorn::shell {

// Parts of the program the shell calls but does not own; an empty one is skipped.
struct ShellHooks {
  // Starts the external HTTP interface (on the runtime; not awaited); it sends its events
  // through the shell's app handle.
  std::function<void(std::shared_ptr<commands::AppHandle>)> start_external_interface;
  // Removes stale workbook session folders at start; answers how many.
  std::function<std::size_t()> sweep_stale_workbook_sessions;
  // Closes every open workbook session when the program ends; errors are the hook's to ignore.
  std::function<void()> close_all_workbooks;
};

// Runs the program and answers its exit status: 0 after the window closed or after handing a
// second start to the running copy, 101 when the application context cannot be built.
int run(int argc, char** argv, const ShellHooks& hooks);

}  // namespace vorn::shell
