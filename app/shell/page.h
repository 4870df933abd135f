// The embedded page as the shell serves it: the asset table, content types, the boot document
// with its Content-Security-Policy, and the bridge script injected into the page. No GTK.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::shell {

// One file of the built page, at its absolute path within the page's origin ("/index.html").
struct EmbeddedAsset {
  std::string_view key;
  std::span<const unsigned char> bytes;
};

// Every file of the built page, compiled in (generated at build time).
std::span<const EmbeddedAsset> embedded_assets();

// The asset a request path names: "/" and "" mean "/index.html"; query and fragment are
// dropped and percent-escapes decoded. Null when there is none.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path);

// The content type for a key, from its extension.
std::string_view mime_type_for(std::string_view key);

// "sha256-<base64>" of the text of every inline <script> (one without src) in `html`.
std::vector<std::string> inline_script_hashes(std::string_view html);

// The policy for the page: own scripts plus the given inline hashes, no eval.
std::string content_security_policy(const std::vector<std::string>& script_hashes);

// The entry document as served: the policy and the boot paint (dark #1f2229 unless
// localStorage "vorn.theme" is exactly "light") put first into <head>.
std::string boot_document(std::string_view index_html);

// Values the bridge script hands the page at load.
struct BridgeFacts {
  std::string token;  // per run; only the injected script knows it
  std::string os_platform;
  std::string os_version;
  std::string os_family;
  std::string os_arch;
  std::string app_name;
  std::string app_version;
  std::string app_identifier;
};

// The script injected at document start into the top frame: defines window.__VORN__.
std::string bridge_script(const BridgeFacts& facts);

// Name of the event sent when the user asks to close the window and the page listens for it.
inline constexpr std::string_view kCloseRequestedEvent = "window://close-requested";

// The page's origin and entry address.
inline constexpr std::string_view kPageScheme = "vorn";
inline constexpr std::string_view kPageOrigin = "vorn://app";
inline constexpr std::string_view kPageEntry = "vorn://app/";

// True for an address on the page's own origin.
bool is_page_address(std::string_view uri);

}  // namespace vorn::shell
