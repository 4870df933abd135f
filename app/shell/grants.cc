/*
 * Decides whether a page may run a shell operation. check_grant looks up the plug-in and operation
 * in a fixed table, then keeps the records whose window pattern fits the caller, and none unless
 * the caller has the embedded origin. No row or no kept record means refusal. Opening a URL or a
 * path must also match a scope pattern, after the scheme is folded or the path resolved.
 */
#include "app/shell/grants.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <system_error>

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;

enum class ScopeKind : std::uint8_t { kNone, kUrl, kPath };

struct Scope {
  ScopeKind kind = ScopeKind::kNone;
  std::string_view pattern;  // "$HOME" stands for the home folder
};

struct GrantRecord {
  std::string_view window;  // window label pattern
  Scope scope;              // kNone: no scope of its own
};

struct GrantEntry {
  std::string_view plugin;
  std::string_view op;
  std::array<GrantRecord, 2> records;
  // A row with two records has to say 2, or the second is never looked at.
  std::size_t record_count = 1;
};

constexpr GrantRecord kMain{"main", {}};

// Only the operations the shell offers the page; everything else is refused by lookup.
constexpr GrantEntry kTable[] = {
    {"app", "version", {kMain}},
    {"app", "name", {kMain}},
    {"app", "identifier", {kMain}},
    {"dialog", "message", {kMain, kMain}, 2},
    {"dialog", "open", {kMain}},
    {"dialog", "save", {kMain}},
    {"event", "listen", {kMain}},
    {"event", "unlisten", {kMain}},
    {"notification", "is_permission_granted", {kMain}},
    {"notification", "request_permission", {kMain}},
    {"notification", "notify", {kMain}},
    {"opener", "open_url", {kMain, GrantRecord{"main", {ScopeKind::kUrl, "claude://*"}}}, 2},
    {"opener", "open_path", {GrantRecord{"main", {ScopeKind::kPath, "$HOME/**"}}}},
    {"opener", "reveal_item_in_dir", {kMain}},
    {"os", "platform", {kMain}},
    {"os", "version", {kMain}},
    {"os", "family", {kMain}},
    {"os", "arch", {kMain}},
    {"window", "destroy", {kMain}},
    {"window", "inner_size", {kMain}},
    {"window", "is_maximized", {kMain}},
    {"window", "is_focused", {kMain}},
    {"window", "internal_toggle_maximize", {kMain}},
};

// The opener's plug-in-wide scope: allowed URL patterns. It denies nothing.
constexpr std::string_view kOpenerUrls[] = {"mailto:*", "tel:*", "http://*", "https://*"};

bool glob_at(std::string_view p, std::string_view t, bool path_mode) {
  while (!p.empty()) {
    if (p[0] == '*') {
      const bool cross = !path_mode || (p.size() > 1 && p[1] == '*');
      p.remove_prefix(cross && path_mode ? 2 : 1);
      // Tries the rest of the pattern at each position, from the star taking nothing up to it
      // taking everything; i may equal t.size(), where substr gives empty text.
      for (std::size_t i = 0;; ++i) {
        if (glob_at(p, t.substr(i), path_mode)) return true;
        if (i == t.size() || (!cross && t[i] == '/')) return false;
      }
    }
    if (t.empty() || p[0] != t[0]) return false;
    p.remove_prefix(1);
    t.remove_prefix(1);
  }
  return t.empty();
}

// The scheme in lower case, the rest unchanged, so that "HTTPS://x" meets "https://*".
std::string fold_scheme(std::string_view url) {
  std::string out(url);
  const auto colon = out.find(':');
  if (colon == std::string::npos) return out;
  for (std::size_t i = 0; i < colon; ++i)
    out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
  return out;
}

// Resolves "..", "." and symbolic links so that a path cannot leave its scope by spelling.
std::optional<fs::path> resolve_path(std::string_view text) {
  fs::path p(text);
  // A relative path would depend on the process's working folder, so it is refused.
  if (text.empty() || !p.is_absolute()) return std::nullopt;
  std::error_code ec;
  // weakly_canonical accepts a path whose last parts do not exist yet and resolves links in the
  // part that does.
  fs::path resolved = fs::weakly_canonical(p.lexically_normal(), ec);
  if (ec) return std::nullopt;
  return resolved.lexically_normal();
}

// A lone "/" is kept, so the root does not turn into empty text.
std::string strip_trailing_slash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool url_allowed(std::string_view url, std::span<const GrantRecord* const> kept) {
  const std::string folded = fold_scheme(url);
  for (auto pattern : kOpenerUrls)
    if (glob_match(pattern, folded, false)) return true;
  for (const GrantRecord* r : kept)
    if (r->scope.kind == ScopeKind::kUrl && glob_match(r->scope.pattern, folded, false))
      return true;
  return false;
}

bool path_allowed(std::string_view path, std::span<const GrantRecord* const> kept,
                  const fs::path& home) {
  auto resolved = resolve_path(path);
  if (!resolved) return false;
  // Home is resolved like the path. If /home is a link to /data/home, the path becomes
  // /data/home/a/x and would not fit a pattern built from /home/a.
  auto home_resolved = resolve_path(home.string());
  if (!home_resolved) return false;
  const std::string home_text = strip_trailing_slash(home_resolved->string());
  for (const GrantRecord* r : kept) {
    if (r->scope.kind != ScopeKind::kPath) continue;
    std::string pattern(r->scope.pattern);
    if (pattern.starts_with("$HOME")) pattern = home_text + pattern.substr(5);
    if (glob_match(pattern, resolved->string(), true)) return true;
  }
  return false;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text, bool path_mode) {
  return glob_at(pattern, text, path_mode);
}

Status check_grant(std::string_view plugin, std::string_view op, const ShellCaller& caller,
                   const GrantArgs& args, const fs::path& home) {
  const std::string refused = std::string(plugin) + "." + std::string(op) + " not allowed";
  const auto* entry = std::find_if(std::begin(kTable), std::end(kTable), [&](const GrantEntry& e) {
    return e.plugin == plugin && e.op == op;
  });
  if (entry == std::end(kTable)) return make_error(refused);

  std::array<const GrantRecord*, 2> kept{};
  std::size_t kept_count = 0;
  // A caller without the embedded origin keeps no record and gets the same refusal as for an
  // unknown operation.
  if (caller.embedded_origin) {
    for (std::size_t i = 0; i < entry->record_count; ++i)
      if (glob_match(entry->records[i].window, caller.window_label, false))
        kept[kept_count++] = &entry->records[i];
  }
  if (kept_count == 0) return make_error(refused);
  const std::span<const GrantRecord* const> kept_span(kept.data(), kept_count);

  // For other operations a kept record is enough. A missing URL or path becomes empty text here,
  // which fits no scope and is refused.
  if (plugin == "opener" && op == "open_url") {
    const std::string url = args.url.value_or("");
    if (!url_allowed(url, kept_span)) return make_error("Not allowed to open url " + url);
  } else if (plugin == "opener" && op == "open_path") {
    const std::string path = args.path.value_or("");
    if (!path_allowed(path, kept_span, home)) return make_error("Not allowed to open path " + path);
  }
  return {};
}

}  // namespace vorn::shell
