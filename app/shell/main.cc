// The desktop program `vorn`.
#include "app/shell/shell.h"

int main(int argc, char** argv) {
  // The workbook sessions and the external interface join through these hooks.
  vorn::shell::ShellHooks hooks;
  return vorn::shell::run(argc, argv, hooks);
}
