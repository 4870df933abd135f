// Replies, the request guard, route matching over the raw target and JSON body reading.
#include <algorithm>
#include <array>
#include <cctype>

#include "app/http_server/http_server.h"
#include "app/http_server/internal.h"
#include "core/text.h"
#include "fmt/format.h"

namespace vorn::http {

namespace {

// Settles from the headers and the raw target alone whether a request may go on, and builds the
// replies for those that may not. The session calls guard_external_request first, then
// match_route, then route_refusal unless the outcome is kMatched, and check_json_content_type last
// for routes that take a body. The two checks return an empty optional to let the request pass.
// Matching compares undecoded path segments with patterns built once from route_table(), and those
// patterns keep pointers and views into the table, so its routes must stay in place.
constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";

// The parts are views into the path and must not outlive its text. The first character is skipped
// unchecked, so callers pass a path that starts with "/"; an empty one would make substr throw.
// Empty segments are kept: "/" gives one empty part and "/a/" gives "a" and "", so a trailing
// slash changes what matches.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 1;  // after the leading "/"
  for (;;) {
    const std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      parts.push_back(path.substr(start));
      return parts;
    }
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

// A path of the route table split into segments; "{name}" segments are parameters.
struct PathPattern {
  std::vector<std::string_view> segments;
  std::vector<const Route*> routes;  // its methods, in table order
};

// Returns null for literal segments and also for parameter names not listed here: such a parameter
// still matches, but its value is stored nowhere.
std::string* param_slot(PathParams& params, std::string_view segment) {
  if (segment == "{libraryId}") return &params.library_id;
  if (segment == "{docId}") return &params.doc_id;
  if (segment == "{rowId}") return &params.row_id;
  return nullptr;
}

bool is_param(std::string_view segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

const std::vector<PathPattern>& path_patterns() {
  static const std::vector<PathPattern> patterns = [] {
    std::vector<PathPattern> out;
    for (const Route& route : route_table()) {
      // Only neighbouring entries are grouped, so all methods of one path must stand together in
      // the table. A later group with the same path would never be reached, as match_route stops
      // at the first fit.
      if (out.empty() || out.back().routes.front()->path != route.path) {
        out.push_back({split_path(route.path), {}});
      }
      out.back().routes.push_back(&route);
    }
    return out;
  }();
  return patterns;
}

bool matches(const PathPattern& pattern, const std::vector<std::string_view>& parts) {
  if (pattern.segments.size() != parts.size()) return false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (is_param(pattern.segments[i])) {
      // A parameter needs at least one character, so "/libraries//x" does not fit a pattern with
      // "{libraryId}" in the middle.
      if (parts[i].empty()) return false;
    } else if (pattern.segments[i] != parts[i]) {
      return false;
    }
  }
  return true;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  while (i < s.size()) {
    const unsigned char c = p[i];
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + n, so a sequence cut off by the end of the text is
    // refused before anything past it is read.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Refuses overlong forms, surrogates and values beyond Unicode. C0 AF yields 0x2F, which fits
    // in one byte, and ED A0 80 yields 0xD800.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The cast matters: std::tolower is undefined for a negative char, which bytes from
           // 0x80 up can be.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

const std::string* Headers::first(std::string_view name) const {
  for (const auto& [n, v] : fields_) {
    if (iequals(n, name)) return &v;
  }
  return nullptr;
}

HttpReply text_reply(unsigned status, std::string text) {
  return HttpReply{status, std::string(kTextPlain), std::move(text), {}};
}

HttpReply json_reply(unsigned status, std::string body) {
  return HttpReply{status, "application/json", std::move(body), {}};
}

// With an empty content type, the reply head carries no Content-Type field.
HttpReply empty_reply(unsigned status) { return HttpReply{status, "", "", {}}; }

// An empty value passes, so callers that need content must check for it themselves.
bool is_header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c <= 0x7E);
  });
}

// ---- Guard ----

bool is_loopback_host(std::string_view host) {
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  };
  while (!host.empty() && is_space(host.front())) host.remove_prefix(1);
  while (!host.empty() && is_space(host.back())) host.remove_suffix(1);
  std::string_view name;
  // A bracketed host is cut after "]" because its address contains colons; other hosts end at the
  // first colon. The port plays no part in the decision.
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(0, close + 1);
  } else {
    name = host.substr(0, host.find(':'));
  }
  if (name.empty()) return false;
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The whole name must be equal, so "localhost.example" is refused.
  return lower == "localhost" || lower == "127.0.0.1" || lower == "[::1]";
}

std::optional<HttpReply> guard_external_request(const Headers& headers) {
  // Browsers add Origin to cross-origin calls, so its presence refuses the request whatever its
  // value.
  if (headers.has("origin")) return text_reply(403, std::string(kOriginRefused));
  // Only the first Host would be checked, and another part of a chain might read the second.
  const auto& fields = headers.fields();
  if (std::count_if(fields.begin(), fields.end(),
                    [](const auto& field) { return iequals(field.first, "host"); }) > 1) {
    return text_reply(400, std::string(kHostRepeated));
  }
  // A page whose own name resolves to the loopback address still sends that name as Host, so this
  // comparison refuses it even without an Origin.
  const std::string* host = headers.first("host");
  if (!host || !is_header_text(*host) || !is_loopback_host(*host)) {
    return text_reply(403, std::string(kHostRefused));
  }
  return std::nullopt;
}

// ---- Routing ----

RouteMatch match_route(std::string_view method, std::string_view raw_target) {
  RouteMatch m;
  std::string_view path = raw_target.substr(0, raw_target.find('?'));
  if (path.empty() || path.front() != '/') return m;
  const auto parts = split_path(path);
  const PathPattern* pattern = nullptr;
  // The first fitting pattern wins, so table order decides between a literal and a parameter in
  // the same position.
  for (const auto& p : path_patterns()) {
    if (matches(p, parts)) {
      pattern = &p;
      break;
    }
  }
  if (!pattern) return m;

  // HEAD is served by the GET route; the head flag later makes the session hold back the body
  // while Content-Length still gives its size.
  const bool head = method == "HEAD";
  const std::string_view effective = head ? std::string_view("GET") : method;
  const auto it = std::find_if(pattern->routes.begin(), pattern->routes.end(),
                               [&](const Route* route) { return route->method == effective; });
  if (it == pattern->routes.end()) {
    m.outcome = RouteMatch::Outcome::kMethodNotAllowed;
    // A path with GET and POST routes, in that order, yields "GET,HEAD,POST".
    for (const Route* route : pattern->routes) {
      if (!m.allow.empty()) m.allow += ",";
      m.allow += route->method;
      if (route->method == "GET") m.allow += ",HEAD";
    }
    return m;
  }
  m.route = *it;
  m.head = head;

  // Decoding waits until the path is split and matched, so an encoded slash stays inside its
  // segment. The indexes line up because a match requires equal segment counts.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string* slot = param_slot(m.params, pattern->segments[i]);
    if (!slot) continue;
    std::string decoded = percent_decode(parts[i]);
    if (!valid_utf8(decoded)) {
      // The route and earlier parameters are already filled in at this point, so callers must look
      // at the outcome before using them.
      m.outcome = RouteMatch::Outcome::kBadParam;
      m.bad_param = fmt::format(
          "Invalid URL: Cannot parse `{}` to a `String`: the decoded text is not valid UTF-8",
          parts[i]);
      return m;
    }
    *slot = std::move(decoded);
  }
  m.outcome = RouteMatch::Outcome::kMatched;
  return m;
}

// Meant for outcomes other than kMatched, which would fall into the default and give 404.
HttpReply route_refusal(const RouteMatch& match) {
  switch (match.outcome) {
    case RouteMatch::Outcome::kMethodNotAllowed: {
      HttpReply r = empty_reply(405);
      r.headers.emplace_back("Allow", match.allow);
      return r;
    }
    case RouteMatch::Outcome::kBadParam:
      return text_reply(400, match.bad_param);
    default:
      return empty_reply(404);
  }
}

// ---- Bodies ----

std::optional<HttpReply> check_json_content_type(const Headers& headers) {
  auto refuse = [] {
    return text_reply(415, "Expected request with `Content-Type: application/json`");
  };
  const std::string* value = headers.first("content-type");
  if (!value || !is_header_text(*value)) return refuse();
  std::string_view v = *value;
  // Parameters are dropped unread: "application/vnd.api+json; charset=utf-8" is judged as
  // "application/vnd.api+json".
  v = v.substr(0, v.find(';'));
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  const std::size_t slash = v.find('/');
  if (slash == std::string_view::npos) return refuse();
  std::string type(v.substr(0, slash));
  // Any second slash ends up in the subtype, where the token check refuses it.
  std::string subtype(v.substr(slash + 1));
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : subtype) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto token = [](const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) ||
             std::string_view("!#$&-^_.+").find(c) != std::string_view::npos;
    });
  };
  if (!token(type) || !token(subtype)) return refuse();
  // The size test demands something before the suffix, so a bare "+json" is not accepted.
  const bool json = subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
  if (type != "application" || !json) return refuse();
  return std::nullopt;
}

}  // namespace vorn::http
