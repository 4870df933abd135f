// URL parsing and the rules for the addresses of outside services.
#include <arpa/inet.h>

#include <cstdlib>
#include <string>

#include "fmt/format.h"
#include "net/http_client.h"

namespace vorn::net {
namespace {

// Splits absolute http and https URLs into a Url and decides which of them may serve as the
// address of an outside service. parse_absolute_url lower-cases scheme and host, so same_origin
// and check_secure_or_loopback can compare its fields as plain strings. base_address_from_env
// sends an environment value or its fallback through the parser and then the https-or-loopback
// check, and hands back the text, not the parsed form. Nothing here keeps state; failures come
// back as error Results, except in redact_url, which gives a fixed text.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Follows the URI grammar for schemes: "h2" passes, "2h" does not, since a digit, plus, minus or
// dot may not come first.
bool is_scheme_char(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Bytes that never belong in a URL as sent: controls, space and DEL.
bool has_forbidden_byte(std::string_view s) {
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

Result<Url> parse_absolute_url(std::string_view text) {
  // Checked over the whole text before it is split, so no part of the Url can carry a space or
  // line break into a request.
  if (has_forbidden_byte(text)) return make_error("the URL contains spaces or control characters");
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return make_error("the URL has no scheme");
  for (std::size_t i = 0; i < colon; ++i) {
    if (!is_scheme_char(text[i], i == 0)) return make_error("the URL has no scheme");
  }
  Url url;
  url.scheme = lower(text.substr(0, colon));
  if (url.scheme != "http" && url.scheme != "https") {
    return make_error(fmt::format("the URL scheme \"{}\" is not http or https", url.scheme));
  }
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return make_error("the URL has no host");
  rest.remove_prefix(2);
  std::size_t auth_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, auth_end);
  std::string_view tail = auth_end == std::string_view::npos ? "" : rest.substr(auth_end);
  if (authority.find('@') != std::string_view::npos) {
    return make_error("the URL must not carry user information");
  }
  std::string_view host = authority;
  std::string_view port_text;
  if (authority.starts_with("[")) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return make_error("the URL has a malformed host");
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return make_error("the URL has a malformed host");
      port_text = after.substr(1);
    }
    // Only a real IPv6 literal may stand in brackets. The host is kept without them: "[::1]:8080"
    // gives host "::1" and port text "8080".
    in6_addr addr6{};
    if (inet_pton(AF_INET6, std::string(host).c_str(), &addr6) != 1) {
      return make_error("the URL has a malformed host");
    }
  } else {
    std::size_t pc = authority.rfind(':');
    if (pc != std::string_view::npos) {
      host = authority.substr(0, pc);
      port_text = authority.substr(pc + 1);
    }
  }
  if (host.empty()) return make_error("the URL has no host");
  url.host = lower(host);
  url.port = url.scheme == "https" ? 443 : 80;
  if (!port_text.empty()) {
    unsigned long port = 0;
    for (char c : port_text) {
      if (c < '0' || c > '9') return make_error("the URL has a malformed port");
      port = port * 10 + static_cast<unsigned long>(c - '0');
      // Tested after each digit, so the sum cannot overflow however long the text is.
      if (port > 65535) return make_error("the URL has a malformed port");
    }
    if (port == 0) return make_error("the URL has a malformed port");
    url.port = static_cast<std::uint16_t>(port);
  }
  // The fragment goes first, so that a question mark behind the hash starts no query: "/a#b?c"
  // leaves path "/a" and an empty query.
  std::size_t hash = tail.find('#');
  if (hash != std::string_view::npos) tail = tail.substr(0, hash);
  std::size_t q = tail.find('?');
  std::string_view path = tail.substr(0, q);
  url.path = path.empty() ? std::string(1, '/') : std::string(path);
  if (q != std::string_view::npos) url.query = std::string(tail.substr(q + 1));
  return url;
}

// Judges the text alone, without a name lookup, and takes an IPv6 host with or without its
// brackets.
bool is_loopback_host(std::string_view host_text) {
  std::string host = lower(host_text);
  if (host.starts_with("[") && host.ends_with("]")) host = host.substr(1, host.size() - 2);
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  in_addr addr4{};
  if (inet_pton(AF_INET, host.c_str(), &addr4) == 1) {
    return (ntohl(addr4.s_addr) >> 24) == 127;
  }
  in6_addr addr6{};
  if (inet_pton(AF_INET6, host.c_str(), &addr6) == 1) {
    return IN6_IS_ADDR_LOOPBACK(&addr6);
  }
  return false;
}

Result<void> check_secure_or_loopback(const Url& url) {
  if (url.scheme == "https") return {};
  if (url.scheme == "http" && is_loopback_host(url.host)) return {};
  if (url.scheme == "http") {
    return make_error(
        fmt::format("plain http is allowed only for loopback hosts, not for {}", url.host));
  }
  return make_error(fmt::format("the URL scheme \"{}\" is not https", url.scheme));
}

bool same_origin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

std::string redact_url(std::string_view text) {
  auto url = parse_absolute_url(text);
  if (!url) return "(invalid URL)";
  // The port is written only where it differs from the scheme's own; query and fragment are left
  // out.
  std::uint16_t default_port = url->scheme == "https" ? 443 : 80;
  bool v6 = url->host.find(':') != std::string::npos;
  std::string out =
      fmt::format("{}://{}{}{}", url->scheme, v6 ? "[" : "", url->host, v6 ? "]" : "");
  if (url->port != default_port) out += fmt::format(":{}", url->port);
  out += url->path;
  return out;
}

Result<std::string> base_address_from_env(const char* variable, std::string_view fallback) {
  const char* set = std::getenv(variable);
  // A variable set to the empty string counts as unset and gives the fallback.
  std::string value = set != nullptr && *set != '\0' ? std::string(set) : std::string(fallback);
  auto url = parse_absolute_url(value);
  if (!url)
    return make_error(fmt::format("{} is not a usable address: {}", variable, url.message()));
  if (auto secure = check_secure_or_loopback(*url); !secure) {
    return make_error(fmt::format("{} is not a usable address: {}", variable, secure.message()));
  }
  if (!url->query.empty()) return make_error(fmt::format("{} must not carry a query", variable));
  // Users of the address append "/..." themselves, so a closing slash would be doubled.
  if (value.ends_with('/')) value.pop_back();
  return value;
}

}  // namespace vorn::net
