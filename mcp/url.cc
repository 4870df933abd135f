// The browser-style URL parser for the connector's base URL. It covers what a base URL can hold:
// schemes, credentials, domain, IPv4 and IPv6 hosts, ports, paths, queries and fragments.
// Hosts outside ASCII are refused rather than converted.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fmt/format.h"
#include "mcp/mcp.h"

namespace vorn::mcp {
namespace {

constexpr std::string_view kEmptyHost = "empty host";
// Reported when the host of a special scheme has a byte of 0x80 or above once percent-decoded, so
// "%C3%A9.com" fails just like the raw letter.
constexpr std::string_view kInvalidIdn = "invalid international domain name";
constexpr std::string_view kInvalidPort = "invalid port number";
constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
constexpr std::string_view kInvalidDomainChar = "invalid domain character";
// Covers every way the scheme can fail: empty input, a first character that is not a letter, or no
// colon straight after the scheme characters.
constexpr std::string_view kRelativeWithoutBase = "relative URL without a base";

Error fault(std::string_view text) { return make_error(std::string(text)); }

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Requires is_hex(c); any other character yields a meaningless number, so callers test first.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Expects a lowercase scheme. Special schemes accept a backslash as a slash, get the strict domain
// and IPv4 host checks, and end up with a path of at least "/".
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

enum class EncodeSet { kC0, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

// Tells whether a byte must be percent-encoded in the given part of the URL. Controls, DEL and
// bytes from 0x80 up are encoded in every set. '%' is in none of them, so escapes already present
// pass through and are not encoded twice.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0:
      return false;
    case EncodeSet::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::kSpecialQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::kPath:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
             c == '{' || c == '}';
    case EncodeSet::kUserinfo:
      // The range from '[' to '^' also takes in the backslash and ']'.
      return in_set(c, EncodeSet::kPath) || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

// Works byte by byte, so a multi-byte UTF-8 character becomes one escape per byte: 0xC3 0xA9 gives
// "%C3%A9". It appends to out and leaves what is already there.
void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out += fmt::format("%{:02X}", c);
    } else {
      out += ch;
    }
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is copied literally. In a special host it is then
    // refused by forbidden_domain_char.
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// ---- IPv4 ----

// One part of an IPv4 address: decimal, octal with a leading 0, or hex with 0x.
bool parse_ipv4_number(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  // The prefix picks the radix: "0x7f" is 127, "017" is 15, and "08" fails because 8 is not an
  // octal digit. A lone "0" stays decimal, and a bare "0x" leaves no digits and counts as 0.
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  out = 0;
  for (char c : s) {
    int d;
    if (radix == 16 && is_hex(c)) {
      d = hex_value(c);
    } else if (radix == 10 && is_digit(c)) {
      d = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      d = c - '0';
    } else {
      return false;
    }
    // Saturate: any value this large is refused as out of range anyway.
    if (out > (std::uint64_t{1} << 40)) continue;
    out = out * radix + d;
  }
  return true;
}

// Always returns at least one part, so callers may use back() unchecked. A trailing dot yields a
// final empty part: "a.b." gives "a", "b" and "". The parts view the input and must not outlive
// it.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a domain has to be read as IPv4, looking only at its last label and ignoring one
// trailing dot. "foo.0x1" qualifies, so parse_ipv4 then refuses it instead of it passing as a
// name.
bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // Needed besides parse_ipv4_number because a label such as "08" is all digits but not a valid
  // octal number; it must still go to parse_ipv4 and fail there.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  std::uint64_t ignored;
  return parse_ipv4_number(last, ignored);
}

Result<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fault(kInvalidIpv4);
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    std::uint64_t n;
    if (!parse_ipv4_number(p, n)) return fault(kInvalidIpv4);
    numbers.push_back(n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fault(kInvalidIpv4);
  }
  // With n parts, the last may use 5 - n bytes: four parts give a limit of 256, two give 2^24, one
  // gives 2^32.
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fault(kInvalidIpv4);
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return fmt::format("{}.{}.{}.{}", (address >> 24) & 255, (address >> 16) & 255,
                     (address >> 8) & 255, address & 255);
}

// ---- IPv6 ----

Result<std::string> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> pieces{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  // Reads past the end give NUL, which matches no hex digit, colon or dot, so lookahead needs no
  // bounds check.
  auto at = [&](std::size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fault(kInvalidIpv6);
    p += 2;
    // The "::" itself takes up one zero piece, hence the increment. At most seven other pieces can
    // stand beside it.
    compress = ++piece;
  }
  while (p < in.size()) {
    if (piece == 8) return fault(kInvalidIpv6);
    if (at(p) == ':') {
      if (compress != -1) return fault(kInvalidIpv6);
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && p < in.size() && is_hex(in[p])) {
      value = value * 16 + hex_value(in[p]);
      ++p;
      ++length;
    }
    // A dot shows that the digits just read belong to an embedded IPv4 address. The hex value is
    // discarded and p steps back to reread them as decimal.
    if (at(p) == '.') {
      if (length == 0) return fault(kInvalidIpv6);
      p -= length;
      // The IPv4 tail fills two pieces, so it can start no later than index 6.
      if (piece > 6) return fault(kInvalidIpv6);
      int numbers_seen = 0;
      while (p < in.size()) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fault(kInvalidIpv6);
          }
        }
        if (!is_digit(at(p))) return fault(kInvalidIpv6);
        while (is_digit(at(p))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return fault(kInvalidIpv6);
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return fault(kInvalidIpv6);
          ++p;
        }
        // Two decimal numbers share a piece: 1.2 is stored as 1, then as 1 * 0x100 + 2 = 0x102.
        // piece moves on after the second and fourth numbers.
        pieces[piece] = static_cast<std::uint16_t>(pieces[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fault(kInvalidIpv6);
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single trailing colon is an error. For "1::" the second colon is still ahead at this
      // point, so the next pass handles it.
      if (p >= in.size()) return fault(kInvalidIpv6);
    } else if (p < in.size()) {
      return fault(kInvalidIpv6);
    }
    pieces[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Moves the pieces read after "::" to the end, last one first, leaving zeros in the gap. For
    // "1::2:3", compress is 2 and piece is 4, so the 3 goes to index 7 and the 2 to index 6.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(pieces[piece], pieces[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fault(kInvalidIpv6);
  }
  // The longest run of two or more zero pieces is written as "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    // Strictly greater, so the first of two equally long runs is compressed; starting best_len at
    // 1 keeps a lone zero as "0".
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = (j == i) ? i + 1 : j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && pieces[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // The piece before the run has already written its own colon, so one more completes the
      // "::". Only a run at index 0 has to write both.
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    out += fmt::format("{:x}", pieces[i]);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- Hosts ----

bool forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool forbidden_domain_char(unsigned char c) {
  return forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// A bracketed host is IPv6 under any scheme. Otherwise a non-special host is checked and encoded
// but keeps its case, while a special one is decoded, lowercased and possibly rewritten as IPv4.
Result<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    // '[' alone fails here too, so the substr below always has two brackets to remove.
    if (input.back() != ']') return fault(kInvalidIpv6);
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (!special) {
    for (char c : input) {
      if (forbidden_host_char(static_cast<unsigned char>(c))) return fault(kInvalidDomainChar);
    }
    std::string out;
    append_encoded(out, input, EncodeSet::kC0);
    return out;
  }
  // Decoding comes before the checks so that an escaped delimiter is caught: "a%2Fb" turns into
  // "a/b" and is refused.
  std::string domain = percent_decode(input);
  for (char& c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return fault(kInvalidIdn);
    c = lower(c);
  }
  if (domain.empty()) return fault(kEmptyHost);
  for (char c : domain) {
    if (forbidden_domain_char(static_cast<unsigned char>(c))) return fault(kInvalidDomainChar);
  }
  if (ends_in_number(domain)) return parse_ipv4(domain);
  return domain;
}

// ---- Paths ----

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
  if (s == "..") return true;
  std::string l;
  for (char c : s) l += lower(c);
  return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Parses the path text (without its first slash) into segments.
void parse_path(std::string_view text, bool special, std::vector<std::string>& segments) {
  std::string buffer;
  // Runs one step past the end so that the last segment is flushed as well.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    bool end = i == text.size();
    char c = end ? '\0' : text[i];
    bool separator = !end && (c == '/' || (special && c == '\\'));
    if (end || separator) {
      if (is_double_dot(buffer)) {
        if (!segments.empty()) segments.pop_back();
        // A dot segment at the very end leaves an empty segment to keep the trailing slash:
        // "a/b/.." becomes "/a/".
        if (!separator) segments.emplace_back();
      } else if (is_single_dot(buffer)) {
        if (!separator) segments.emplace_back();
      } else {
        segments.push_back(buffer);
      }
      buffer.clear();
    } else {
      append_encoded(buffer, std::string_view(&c, 1), EncodeSet::kPath);
    }
  }
}

std::string join_path(const std::vector<std::string>& segments) {
  std::string out;
  for (const auto& s : segments) {
    out += '/';
    out += s;
  }
  return out;
}

}  // namespace

std::string Url::href_without_credentials() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    out += *host;
    if (port) out += fmt::format(":{}", *port);
  } else if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    // Without this prefix, a hostless path such as "//x" would be read back as host "x". Parsing
    // removes the "." segment again, so the round trip holds.
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

// The result contains the password in readable form when there is one; href_without_credentials
// leaves both username and password out.
std::string Url::href() const {
  if (!host || (username.empty() && password.empty())) return href_without_credentials();
  std::string out = scheme + "://" + username;
  if (!password.empty()) out += ":" + password;
  out += "@";
  // Skips the scheme and "://", which are certain to be there because host is set.
  out += href_without_credentials().substr(scheme.size() + 3);
  return out;
}

// True when a slash follows the scheme's colon, so "mailto:a" and a bare "foo:" are not bases.
bool Url::can_be_base() const {
  std::string h = href_without_credentials();
  return h.size() > scheme.size() + 1 && h[scheme.size() + 1] == '/';
}

// Cleans the text, reads the scheme, splits off query and fragment, then takes one of five routes:
// file, other special schemes, "//" with an authority, a rooted path, or an opaque path. The views
// below point into s, while Url receives its own strings.
Result<Url> parse_url(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go, tabs and line breaks anywhere.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string s;
  for (char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') s += c;
  }

  Url url;
  std::size_t i = 0;
  if (s.empty() || !is_alpha(s[0])) return fault(kRelativeWithoutBase);
  while (i < s.size() &&
         (is_alpha(s[i]) || is_digit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) {
    ++i;
  }
  if (i == s.size() || s[i] != ':') return fault(kRelativeWithoutBase);
  for (std::size_t k = 0; k < i; ++k) url.scheme += lower(s[k]);
  std::string_view rest = std::string_view(s).substr(i + 1);
  const bool special = is_special(url.scheme);
  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

  // Splits off the query and fragment, which every form shares.
  auto take_query_fragment = [&](std::string_view& text) {
    auto hash = text.find('#');
    if (hash != std::string_view::npos) {
      url.fragment.emplace();
      append_encoded(*url.fragment, text.substr(hash + 1), EncodeSet::kFragment);
      text = text.substr(0, hash);
    }
    auto q = text.find('?');
    if (q != std::string_view::npos) {
      url.query.emplace();
      append_encoded(*url.query, text.substr(q + 1),
                     special ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
      text = text.substr(0, q);
    }
  };

  auto parse_authority = [&](std::string_view& text) -> Status {
    std::size_t end = 0;
    while (end < text.size() && !is_slash(text[end]) && text[end] != '?' && text[end] != '#') {
      ++end;
    }
    std::string_view authority = text.substr(0, end);
    text = text.substr(end);
    // The last '@' ends the credentials, so "u@v@h" has username "u%40v" and host "h". The first
    // colon splits them, so later colons belong to the password.
    auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      auto colon = userinfo.find(':');
      append_encoded(url.username, userinfo.substr(0, colon), EncodeSet::kUserinfo);
      if (colon != std::string_view::npos) {
        append_encoded(url.password, userinfo.substr(colon + 1), EncodeSet::kUserinfo);
      }
      authority = authority.substr(at + 1);
    }
    // Colons inside an IPv6 literal must not be taken for the start of the port.
    bool in_brackets = false;
    std::size_t colon = std::string_view::npos;
    for (std::size_t k = 0; k < authority.size(); ++k) {
      if (authority[k] == '[') in_brackets = true;
      if (authority[k] == ']') in_brackets = false;
      if (authority[k] == ':' && !in_brackets) {
        colon = k;
        break;
      }
    }
    std::string_view host_text = authority.substr(0, colon);
    if (host_text.empty()) {
      if (special || colon != std::string_view::npos || at != std::string_view::npos) {
        return fault(kEmptyHost);
      }
      url.host = "";
    } else {
      auto host = parse_host(host_text, special);
      if (!host) return std::move(host).error();
      url.host = std::move(*host);
    }
    if (colon != std::string_view::npos) {
      std::string_view port_text = authority.substr(colon + 1);
      std::uint32_t port = 0;
      for (char c : port_text) {
        if (!is_digit(c)) return fault(kInvalidPort);
        port = port * 10 + (c - '0');
        // Checking after each digit also keeps the multiplication from overflowing, however long
        // the text is.
        if (port > 65535) return fault(kInvalidPort);
      }
      if (!port_text.empty() && default_port(url.scheme) != port) {
        url.port = static_cast<std::uint16_t>(port);
      }
    }
    return {};
  };

  std::string_view text = rest;
  take_query_fragment(text);
  std::vector<std::string> segments;

  if (url.scheme == "file") {
    url.host = "";
    if (text.size() >= 2 && is_slash(text[0]) && is_slash(text[1])) {
      text.remove_prefix(2);
      std::size_t end = 0;
      while (end < text.size() && !is_slash(text[end])) ++end;
      std::string_view host_text = text.substr(0, end);
      text = text.substr(end);
      if (!host_text.empty()) {
        auto host = parse_host(host_text, true);
        if (!host) return std::move(host).error();
        url.host = *host == "localhost" ? "" : std::move(*host);
      }
    }
    if (!text.empty() && is_slash(text[0])) text.remove_prefix(1);
    parse_path(text, true, segments);
    url.path = join_path(segments);
  } else if (special) {
    while (!text.empty() && is_slash(text.front())) text.remove_prefix(1);
    VORN_TRY(parse_authority(text));
    if (!text.empty()) text.remove_prefix(1);
    parse_path(text, true, segments);
    url.path = join_path(segments);
  } else if (text.size() >= 2 && text[0] == '/' && text[1] == '/') {
    text.remove_prefix(2);
    VORN_TRY(parse_authority(text));
    if (!text.empty()) {
      text.remove_prefix(1);
      parse_path(text, false, segments);
    }
    url.path = join_path(segments);
  } else if (!text.empty() && text[0] == '/') {
    text.remove_prefix(1);
    parse_path(text, false, segments);
    url.path = join_path(segments);
  } else {
    // No slash follows the scheme, so the text is kept whole: dot segments stay, and only controls
    // and bytes above 0x7E are encoded.
    url.opaque_path = true;
    append_encoded(url.path, text, EncodeSet::kC0);
  }
  return url;
}

}  // namespace vorn::mcp
