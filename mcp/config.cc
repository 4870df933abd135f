// The connector's command line and its configuration from the environment.
#include <string>

#include "fmt/format.h"
#include "mcp/mcp.h"

namespace vorn::mcp {
namespace {

// Turns the environment into a ConnectorConfig and a stray argument into a quoted, escaped form,
// handing errors back as messages for connector_main to print. from_env puts each variable through
// a UTF-8 check and a trim, so a blank value and a missing one meet the same branch; the base URL
// must then parse and be usable as a base. quote_argument repairs its input first, because
// next_code_point checks nothing itself. A string counts as valid UTF-8 when lossy decoding leaves
// it unchanged.
bool valid_utf8(std::string_view s) { return decode_utf8_lossy(s) == s; }

// Reads one code point of valid UTF-8.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  // The lead byte gives the length and, masked, the top bits; each continuation byte adds six
  // more. E2 82 AC has length 3, starts from 0x2 and ends as 0x20AC. The whole sequence must be
  // present, since nothing here checks the size.
  auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

// Characters shown escaped in a quoted argument because they do not print.
bool is_unprintable(char32_t cp) {
  // The last test looks at the low 16 bits without the lowest one, which catches the final two
  // code points of each plane: 0xFFFE, 0xFFFF, 0x1FFFE and so on.
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF ||
         (cp >= 0xE000 && cp <= 0xF8FF) || (cp & 0xFFFE) == 0xFFFE;
}

}  // namespace

std::string quote_argument(std::string_view raw) {
  std::string arg = decode_utf8_lossy(raw);
  std::string out = "\"";
  for (std::size_t i = 0; i < arg.size();) {
    std::size_t start = i;
    char32_t cp = next_code_point(arg, i);
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (is_unprintable(cp)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else {
          out.append(arg, start, i - start);
        }
    }
  }
  out += '"';
  return out;
}

std::string usage_text() {
  return fmt::format(
      "vorn-mcp {}\n"
      "\n"
      "Vorn's MCP server (stdio). Configure with environment variables:\n"
      "  VORN_LIBRARY_ID  the library to expose (required)\n"
      "  VORN_BASE_URL    where Vorn is listening (default {})\n",
      kConnectorVersion, kDefaultBaseUrl);
}

Result<ConnectorConfig> ConnectorConfig::from_env(
    const std::function<std::optional<std::string>(const char*)>& get_env) {
  // Unset, not UTF-8 or blank all count as not given.
  auto read = [&](const char* name) -> std::string {
    auto value = get_env(name);
    if (!value || !valid_utf8(*value)) return {};
    return trim_unicode_space(*value);
  };
  std::string library_id = read("VORN_LIBRARY_ID");
  if (library_id.empty()) {
    return make_error(
        "VORN_LIBRARY_ID is not set. Install the connector from Vorn's Settings, or set it to the "
        "id of the library to expose.");
  }
  std::string base_text = read("VORN_BASE_URL");
  if (base_text.empty()) base_text = kDefaultBaseUrl;
  auto url = parse_url(base_text);
  if (!url) {
    return make_error(
        fmt::format("VORN_BASE_URL is not a valid URL ({}): {}", base_text, url.message()));
  }
  if (!url->can_be_base()) {
    return make_error(fmt::format("VORN_BASE_URL is not a valid base URL: {}", base_text));
  }
  return ConnectorConfig{std::move(*url), std::move(library_id)};
}

}  // namespace vorn::mcp
