// The identity platform's token endpoint: one form POST per grant, its answer read as a
// TokenResponse, and a refused grant ("invalid_grant") marked for the caller.
#include "app/remote/internal.h"
#include "net/status_text.h"
#include "services/sharepoint/sharepoint.h"

namespace vorn::remote {

namespace {

// Encodes a grant as a form, posts it to the identity platform and turns the answer into a
// TokenResponse or an error text. request_token resolves the base address, builds the body with
// form_urlencode, then branches on the status: a 2xx body is parsed as a token, and another is
// first tried as an error record. form_urldecode reverses the encoding. Bytes accepted here pass
// through unescaped.
bool is_form_safe(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

void append_form_text(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    // char may be signed, and a negative value shifted right would index outside kHex. Each byte
    // is escaped by itself, so "é" in UTF-8 becomes %C3%A9.
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out += '+';
    } else if (is_form_safe(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

std::string form_decode_part(std::string_view text) {
  // Plus signs must be replaced before percent-decoding, or an escaped plus would turn into a
  // space as well: "a+b%2Bc" has to give "a b+c".
  std::string plus_as_space(text);
  for (char& c : plus_as_space) {
    if (c == '+') c = ' ';
  }
  return percent_decode(plus_as_space);
}

}  // namespace

std::string form_urlencode(const FormFields& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    // Even an empty pair writes "=", so out is empty just before the first pair.
    if (!out.empty()) out += '&';
    append_form_text(out, name);
    out += '=';
    append_form_text(out, value);
  }
  return out;
}

FormFields form_urldecode(std::string_view text) {
  FormFields out;
  while (!text.empty()) {
    // Splitting comes before decoding, so an escaped "&" or "=" stays inside its value. "a=1&&b"
    // gives a with "1", skips the empty piece, and gives b with an empty value.
    const std::size_t amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (piece.empty()) continue;
    // Only the first "=" separates, so "k=x=y" gives k the value "x=y".
    const std::size_t eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    out.emplace_back(form_decode_part(name), form_decode_part(value));
  }
  return out;
}

Result<std::string> identity_base() {
  return net::base_address_from_env(sharepoint::kIdentityBaseVariable, sharepoint::kIdentityBase);
}

Result<TokenResponse> request_token(const net::Client& client, std::string_view tenant,
                                    const FormFields& grant) {
  auto base = identity_base();
  if (!base) return make_error(fmt::format("Token request failed: {}", base.message()));
  net::Request request;
  request.method = "POST";
  request.url = fmt::format("{}/{}/oauth2/v2.0/token", *base, tenant);
  request.headers.add("Content-Type", "application/x-www-form-urlencoded");
  request.body = form_urlencode(grant);
  request.body_limit = net::kServiceReplyLimit;
  auto response = client.send(std::move(request));
  if (!response) return make_error(fmt::format("Token request failed: {}", response.error().text));
  if (response->status >= 200 && response->status <= 299) {
    auto token = parse_record<TokenResponse>(response->body);
    if (!token)
      return make_error(fmt::format("Failed to parse token response: {}", token.message()));
    return std::move(*token);
  }
  const std::string body = utf8_lossy(response->body);
  // A body that is not an error record, such as an HTML page, falls through to the general message
  // below.
  if (auto refusal = parse_record<TokenErrorResponse>(body);
      refusal && refusal->error == "invalid_grant") {
    // The marker comes first in the message, so a caller can recognise by its prefix that the user
    // must sign in again. The error code stands in when there is no description.
    return make_error(
        fmt::format("{}{}", kReauthRequired, refusal->error_description.value_or(refusal->error)));
  }
  return make_error(fmt::format("Microsoft identity platform returned {}: {}",
                                net::status_text(response->status), net::first_chars(body)));
}

}  // namespace vorn::remote
