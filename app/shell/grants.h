// The grant table of the shell's own operations: which of them the page may call, from where,
// and with which URLs and paths. Plain C++, no GTK.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vorn::shell {

// Who is calling: the label of the calling window and whether its page is the embedded one.
struct ShellCaller {
  std::string window_label;
  bool embedded_origin = false;
};

// The arguments a scope limits: the opener's URL or path.
struct GrantArgs {
  std::optional<std::string> url;
  std::optional<std::string> path;
};

// Success when the table lets `caller` run `plugin`.`op` with `args`; otherwise the refusal
// text. `home` is the user's home folder, the root of the path scope.
Status check_grant(std::string_view plugin, std::string_view op, const ShellCaller& caller,
                   const GrantArgs& args, const std::filesystem::path& home);

// Glob match: "*" matches any run of characters; in path mode "*" stops at "/" and "**"
// crosses it.
bool glob_match(std::string_view pattern, std::string_view text, bool path_mode);

}  // namespace vorn::shell
