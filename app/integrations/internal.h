// What the integration sources share: the per-call HTTP exchange, reply texts, the one-key token
// record and the masked secrets. Not part of the subsystem's interface.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/integrations/integrations.h"
#include "net/http_client.h"
#include "net/status_text.h"

namespace vorn::integrations::detail {

// A request with one whole deadline from connecting to the last byte of the reply (no stall
// abort of its own: a slow model may think for longer than a minute), the connect time-out
// every outside request has, and the size bound of a service's reply.
net::Request make_request(std::string method, std::string url, std::chrono::seconds deadline);

// At most `max_bytes` of the rest of a reply's body as text: invalid UTF-8 becomes U+FFFD, a
// body that cannot be read counts as empty.
std::string body_text_lossy(net::ResponseStream& stream, std::size_t max_bytes);
// The first net::kExcerptChars characters of the rest of a reply's body, with `secret` masked in
// it, reading no more of the body than those can take.
std::string body_excerpt(net::ResponseStream& stream, std::string_view secret);

// "Could not create HTTP client: {}".
std::string client_error_text(std::string_view detail);

// A record that may hold a secret from a JSON text (the older Airtable settings file).
template <class T>
Result<T> parse_secret_record(std::string_view text) {
  auto r = parse_record<T>(text);
  if (!r) return make_error(without_found_value(r.message()));
  return r;
}

// `text` with every occurrence of `secret` replaced by its masked form: services echo what they
// were sent, and their replies end up in error texts.
std::string scrub_secret(std::string text, std::string_view secret);

// The secret a save stores: the one already stored when the page sent back its masked form.
std::string secret_to_store(const std::string& given, const std::string& stored);

}  // namespace vorn::integrations::detail
