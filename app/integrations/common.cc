// Surroundings, masked secrets and the HTTP helpers the integrations share.
#include <fmt/format.h>

#include <algorithm>

#include "app/integrations/internal.h"
#include "core/text.h"

namespace vorn::integrations {

namespace {

constexpr std::string_view kChatHost = "https://api.openai.com";
constexpr std::string_view kSlackHost = "https://slack.com";
constexpr std::string_view kAirtableHost = "https://api.airtable.com";

// Secrets shorter than this show as the mask alone: their last four characters would give
// away too much of them.
constexpr std::size_t kShortestShownSecret = 8;

std::size_t code_point_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

ServiceBases ServiceBases::from_environment() {
  auto base = [](const char* variable, std::string_view host) -> Result<std::string> {
    return net::base_address_from_env(variable, host);
  };
  return ServiceBases{base("VORN_CHAT_API_BASE", kChatHost),
                      base("VORN_SLACK_API_BASE", kSlackHost),
                      base("VORN_AIRTABLE_API_BASE", kAirtableHost)};
}

IntegrationEnv IntegrationEnv::from_system() {
  return IntegrationEnv{SettingsEnv::from_system(), &net::system_clock(),
                        ServiceBases::from_environment()};
}

std::string mask_secret(std::string_view secret) {
  if (secret.empty()) return {};
  std::string out(kSecretMask);
  const std::size_t count = code_point_count(secret);
  if (count < kShortestShownSecret) return out;
  // The last four code points.
  std::size_t start = secret.size();
  for (std::size_t seen = 0; seen < 4 && start > 0;) {
    --start;
    if ((static_cast<unsigned char>(secret[start]) & 0xC0) != 0x80) ++seen;
  }
  out += secret.substr(start);
  return out;
}

std::string without_found_value(std::string_view message) {
  constexpr std::string_view kPrefix = "invalid type: ";
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t at = message.find(kPrefix, pos);
    if (at == std::string_view::npos) break;
    std::size_t i = at + kPrefix.size();
    out.append(message.substr(pos, i - pos));
    // The kind of value: a word ("string", "integer", "floating point", "boolean").
    const std::size_t kind_end = message.find_first_of(" ,", i);
    if (kind_end == std::string_view::npos) {
      pos = i;
      break;
    }
    std::size_t kind_stop = kind_end;
    if (message.substr(i).starts_with("floating point")) kind_stop = i + 14;
    out.append(message.substr(i, kind_stop - i));
    i = kind_stop;
    if (i < message.size() && message[i] == ' ' && i + 1 < message.size()) {
      const char open = message[i + 1];
      if (open == '"') {
        // A JSON string: skip to its closing quote.
        std::size_t j = i + 2;
        while (j < message.size() && message[j] != '"') j += message[j] == '\\' ? 2 : 1;
        i = std::min(j + 1, message.size());
      } else if (open == '`') {
        const std::size_t close = message.find('`', i + 2);
        i = close == std::string_view::npos ? message.size() : close + 1;
      }
    }
    pos = i;
  }
  out.append(message.substr(pos));
  return out;
}

namespace detail {

net::Request make_request(std::string method, std::string url, std::chrono::seconds deadline) {
  net::Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.timeouts.total = deadline;
  request.timeouts.low_speed_bytes = 0;
  request.body_limit = net::kServiceReplyLimit;
  return request;
}

std::string body_text_lossy(net::ResponseStream& stream, std::size_t max_bytes) {
  auto body = stream.read_prefix(max_bytes);
  if (!body) return {};
  return utf8_lossy(*body);
}

std::string body_excerpt(net::ResponseStream& stream, std::string_view secret) {
  // A character takes at most four bytes; the secret is masked before the text is cut, so that no
  // part of it is left at the cut.
  const std::string text = body_text_lossy(stream, net::kExcerptChars * 4 + secret.size());
  return net::first_chars(scrub_secret(text, secret));
}

std::string client_error_text(std::string_view detail) {
  return fmt::format("Could not create HTTP client: {}", detail);
}

std::string scrub_secret(std::string text, std::string_view secret) {
  if (is_blank(secret)) return text;
  const std::string masked = mask_secret(secret);
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + masked.size())) {
    text.replace(at, secret.size(), masked);
  }
  return text;
}

std::string secret_to_store(const std::string& given, const std::string& stored) {
  if (!stored.empty() && given == mask_secret(stored)) return stored;
  return given;
}

}  // namespace detail
}  // namespace vorn::integrations
