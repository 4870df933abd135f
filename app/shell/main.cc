// The desktop program `vorn`.
#include "app/commands/services.h"
#include "app/http_server/http_server.h"
#include "app/shell/shell.h"
#include "app/workbook/workbook.h"

#include <utility>

int main(int argc, char** argv) {
  vorn::shell::ShellHooks hooks;
  hooks.start_external_interface = [](auto app) {
    vorn::http::serve_external_interface(std::move(app));
  };
  hooks.sweep_stale_workbook_sessions = [] {
    return vorn::workbook::sweep_stale_workbook_sessions();
  };
  // Nobody is left to show events to at exit; the sessions are closed and errors ignored.
  hooks.close_all_workbooks = [] {
    vorn::workbook::vorn_close_all_workbooks(vorn::commands::workbook_env(nullptr));
  };
  return vorn::shell::run(argc, argv, hooks);
}
