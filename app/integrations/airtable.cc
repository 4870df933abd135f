// Airtable: the personal access token (a service credential, with the older settings file as a
// fallback), the API caller with its pacing, retries and offset paging, and the reading and
// record commands.
#include <fmt/format.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/integrations/internal.h"
#include "core/expected.h"
#include "core/files.h"
#include "core/text.h"
#include "net/paging.h"
#include "net/retry.h"
#include "net/status_text.h"

namespace vorn::integrations {

namespace fs = std::filesystem;

namespace {

// Lets the app list and edit Airtable data over its web API. Each command opens a session, which
// loads the token and builds the client, then sends its calls through one shared sender that
// paces, retries and turns replies into JSON or a failure text. Listings go through a paging loop
// on top of that sender, which gathers the pages into one vector. The settings functions supply
// the token that a session needs, and hand it out masked when it is read for display. No state is
// kept between commands, so a changed token takes effect on the next one.
constexpr std::string_view kService = "airtable";
constexpr std::string_view kLegacyFile = "airtable-settings.json";
// Slept before every attempt, the first included, so one sequential caller starts fewer than five
// requests a second (1000 / 220 is about 4.5). Callers running in parallel each keep their own
// pace.
constexpr auto kRequestDelay = std::chrono::milliseconds(220);
constexpr std::uint32_t kMaxAttempts = 5;
// Given to each attempt anew, so a call that retries can last well beyond 60 seconds in total.
constexpr auto kRequestDeadline = std::chrono::seconds(60);

constexpr std::string_view kNoToken =
    "No Airtable token configured. Add a Personal Access Token in Settings > Airtable.";
constexpr std::string_view kRejected =
    "Airtable rejected the token (401). Check the Personal Access Token in Settings > Airtable "
    "is current.";
constexpr std::string_view kDenied =
    "Airtable denied access (403). The token needs the 'schema.bases:read' and "
    "'data.records:read' scopes, and this base must be listed in its access list.";

// A failed request: its text, and the status of the reply that ended it (0 without one).
struct AirtableFailure {
  std::string text;
  int status = 0;
};
using AirtableResult = Expected<Json, AirtableFailure>;

// Every failure in the sender is built here, so the token is scrubbed from texts that quote a
// transport error, a URL or part of a reply body.
AirtableFailure failure(std::string text, std::string_view token, int status = 0) {
  return AirtableFailure{detail::scrub_secret(std::move(text), token), status};
}

// A POST creates: when its reply is lost or the server failed, the record may exist already,
// so only failures that prove nothing was created are tried again.
bool may_repeat(std::string_view method, bool nothing_sent) {
  // GET and PATCH may always be repeated: a PATCH sets the same values again, while a second POST
  // could add a second record.
  return method != "POST" || nothing_sent;
}

// Used when a POST ended without a reply and may have reached the server; the text tells the user
// to look before repeating it by hand.
std::string lost_create_text(std::string_view cause) {
  return fmt::format(
      "Airtable request failed ({}): the record may have been created; check the table before "
      "trying again",
      cause);
}

// One request with up to five attempts, each after the pacing delay.
AirtableResult airtable_send(const net::Client& client, const std::string& token,
                             const std::string& method, const std::string& url,
                             const std::optional<Json>& body, const IntegrationEnv& env) {
  // All sleeping goes through the clock in env, so whoever supplies env controls how the waits
  // behave.
  net::Clock& clock = *env.clock;
  std::string last_failure;
  for (std::uint32_t attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    clock.sleep_for(kRequestDelay);
    // Built afresh on each pass because fetch takes the request by move; nothing of the previous
    // one can be reused.
    net::Request request = detail::make_request(method, url, kRequestDeadline);
    request.headers.add("Authorization", "Bearer " + token);
    if (body) {
      request.headers.add("Content-Type", "application/json");
      request.body = to_compact(*body);
    }
    auto reply = client.fetch(std::move(request));
    // The default wait, which depends on the attempt number. It is worked out before the outcome
    // is known, and a Retry-After header may replace it below.
    std::chrono::milliseconds wait{net::retry_backoff_ms(attempt, clock)};
    if (!reply) {
      const net::ErrorKind kind = reply.error().kind;
      // These kinds mean the request never got as far as the server handling it, so even a POST
      // may go again. Any other kind, such as a connection lost while waiting for the reply,
      // leaves a POST's outcome unknown.
      const bool nothing_sent = kind == net::ErrorKind::kConnect ||
                                kind == net::ErrorKind::kInvalidRequest ||
                                kind == net::ErrorKind::kTls;
      if (!may_repeat(method, nothing_sent))
        return failure(lost_create_text(reply.error().text), token);
      last_failure = reply.error().text;
    } else {
      net::ResponseStream& stream = **reply;
      const int status = stream.head().status;
      if (status >= 200 && status <= 299) {
        // A success status whose body cannot be read or parsed ends the call at once, for every
        // method. The server has already done the work, so a POST must not be sent again here.
        auto text = stream.read_all();
        if (!text) {
          return failure(
              fmt::format("Airtable sent a response we could not read: {}", text.error().text),
              token, status);
        }
        auto value = parse_json(*text);
        if (!value) {
          return failure(
              fmt::format("Airtable sent a response we could not read: {}", value.message()), token,
              status);
        }
        return std::move(value).value();
      }
      // 401, 403 and 404 are final: the same token and URL would get the same answer, so they
      // return advice without using up attempts.
      if (status == 401) return failure(std::string(kRejected), token, status);
      if (status == 403) return failure(std::string(kDenied), token, status);
      if (status == 404) {
        return failure(fmt::format("Airtable returned 404 for {}. Check the base id (it starts "
                                   "with 'app'), and that the token has access to it.",
                                   url),
                       token, status);
      }
      // 429 means the request was turned away before any work, so it counts as nothing sent. A
      // POST is thus retried on 429 but returned on 503, a GET is retried on both, and a 422 is
      // returned for every method.
      const bool retryable = status == 429 || status >= 500;
      if (!retryable || !may_repeat(method, status == 429)) {
        return failure(fmt::format("Airtable request failed ({}): {}", net::status_text(status),
                                   detail::body_excerpt(stream, token)),
                       token, status);
      }
      last_failure = fmt::format("HTTP {}", net::status_text(status));
      // The server's own wait takes precedence over the backoff, for 429 and 5xx alike. Without a
      // header that parses, the backoff stays.
      if (auto seconds = net::parse_retry_after(stream.head().headers.get("Retry-After"))) {
        wait = net::retry_after_wait(*seconds);
      }
    }
    clock.sleep_for(wait);
  }
  // The status is left at 0 here even if the last attempt got a reply such as 503; that number
  // appears only in the text. Callers that test the status see just the failures that ended the
  // loop early.
  return failure(fmt::format("Airtable request failed after {} attempts ({}): {}", kMaxAttempts,
                             last_failure, url),
                 token);
}

// Drops the status and keeps the text. A caller that needs to tell statuses apart must look at the
// AirtableResult first.
Result<Json> as_result(AirtableResult r) {
  if (!r) return make_error(std::move(r.error().text));
  return std::move(r).value();
}

// Every page of a listing, following `offset`; always appended to the first URL.
Result<std::vector<Json>> airtable_get_all_pages(const net::Client& client,
                                                 const std::string& token,
                                                 const std::string& first_url,
                                                 const std::string& key,
                                                 const IntegrationEnv& env) {
  // A URL without a query, such as the one for bases, gets "?offset=..."; the records URL already
  // holds "?pageSize=100" and gets "&offset=...".
  const char separator = first_url.find('?') == std::string::npos ? '?' : '&';
  std::vector<Json> items;
  std::optional<std::string> offset;
  net::PageGuard guard;
  for (;;) {
    // The guard sees each offset before its page is fetched, with the empty string standing for
    // the first page. Both stop verdicts return an error and discard the items gathered so far, so
    // a caller never takes a cut-off listing for a complete one.
    switch (guard.next(offset.value_or(""))) {
      case net::PageGuard::Verdict::kGo:
        break;
      case net::PageGuard::Verdict::kTooMany:
        return make_error(fmt::format("Airtable kept sending more pages: stopped after {} pages",
                                      net::PageGuard::kMaxPages));
      case net::PageGuard::Verdict::kRepeated:
        return make_error(
            "Airtable sent a page that it had sent before: stopped so as not to go round in "
            "circles");
    }
    // Built from first_url each time, so offsets don't pile up in the query. The offset is the
    // server's own text and may hold reserved characters, hence the encoding.
    const std::string url = offset ? fmt::format("{}{}offset={}", first_url, separator,
                                                 percent_encode_component(*offset))
                                   : first_url;
    auto page = as_result(airtable_send(client, token, "GET", url, std::nullopt, env));
    if (!page) return std::move(page).error();
    if (page->is_object()) {
      // A page without an array under the key adds no items, but its offset is still followed.
      auto list = page->find(key);
      if (list != page->end() && list->is_array())
        for (auto& item : *list) items.push_back(std::move(item));
      // Only a string offset leads to another page; when it is missing or of another type, the
      // listing is complete and control falls to the return.
      auto next = page->find("offset");
      if (next != page->end() && next->is_string()) {
        offset = next->get<std::string>();
        continue;
      }
    }
    return items;
  }
}

// What every command does first: the token and a client, and the API base.
struct AirtableSession {
  std::string token;
  std::string base;  // scheme, host and port, then /v0
  net::Client client;
};

// The token is checked before the API address, so a user with no token is told that first. Nothing
// is sent to Airtable here.
Result<std::unique_ptr<AirtableSession>> open_airtable_session(const std::string& appDir,
                                                               const IntegrationEnv& env) {
  auto token = require_airtable_token(appDir, env);
  if (!token) return std::move(token).error();
  if (!env.bases.airtable)
    return make_error(detail::client_error_text(env.bases.airtable.message()));
  // The commands hold a reference into this object, so their unique_ptr must stay alive until the
  // last request is done.
  auto session = std::make_unique<AirtableSession>();
  session->token = std::move(token).value();
  session->base = *env.bases.airtable + "/v0";
  return session;
}

// Both ids are encoded as single path segments, so a table given by name works too: "Plan A/B"
// becomes "Plan%20A%2FB" and its slash does not split the path.
std::string record_url(const AirtableSession& s, const std::string& baseId,
                       const std::string& tableId) {
  return fmt::format("{}/{}/{}", s.base, percent_encode_component(baseId),
                     percent_encode_component(tableId));
}

}  // namespace

// ---- Settings ----

Result<AirtableSettings> read_airtable_settings(const std::string& appDir,
                                                const IntegrationEnv& env) {
  // A stored credential wins over the older file. An error while reading the store is returned as
  // it is; only a null result, meaning nothing stored, leads on to the file.
  auto stored = vorn_get_service_credential(appDir, std::string(kService), env.settings);
  if (!stored) return std::move(stored).error();
  if (!stored->is_null()) return read_secret_record<AirtableSettings>(*stored);
  const fs::path legacy = fs::path(appDir) / kLegacyFile;
  struct stat st {};
  // When the file cannot be found, default settings are returned as a success, so having no token
  // yet is not an error at this level; require_airtable_token decides that.
  if (::stat(legacy.c_str(), &st) != 0) return AirtableSettings{};
  auto text = read_file(legacy);
  if (!text) return std::move(text).error();
  if (!is_valid_utf8(*text)) return make_error("stream did not contain valid UTF-8");
  return detail::parse_secret_record<AirtableSettings>(*text);
}

// The variant for display: the token is masked before it leaves. Code that sends requests must use
// require_airtable_token, since a masked token would be rejected.
Result<AirtableSettings> vorn_get_airtable_settings(const std::string& appDir,
                                                    const IntegrationEnv& env) {
  auto settings = read_airtable_settings(appDir, env);
  if (settings) settings->token = mask_secret(settings->token);
  return settings;
}

Status vorn_set_airtable_settings(const std::string& appDir, const AirtableSettings& settings,
                                  const IntegrationEnv& env) {
  std::string token = settings.token;
  // A token that starts with the mask is one handed out by vorn_get_airtable_settings and sent
  // back. The current token is loaded so that secret_to_store can work out what to keep, and if
  // that load fails nothing is written.
  if (token.starts_with(kSecretMask)) {
    auto current = read_airtable_settings(appDir, env);
    if (!current) return std::move(current).error();
    token = detail::secret_to_store(token, current->token);
  }
  // Writes only to the credential store and leaves the older file alone; from then on the stored
  // record is found first.
  return vorn_set_service_credential(appDir, std::string(kService), Json{{"token", token}},
                                     env.settings);
}

// Surrounding white space from pasting is trimmed on reading, not on saving. A token of white
// space alone counts as none and gives the kNoToken text.
Result<std::string> require_airtable_token(const std::string& appDir, const IntegrationEnv& env) {
  auto settings = read_airtable_settings(appDir, env);
  if (!settings) return std::move(settings).error();
  const std::string_view token = trim_white_space(settings->token);
  if (token.empty()) return make_error(std::string(kNoToken));
  return std::string(token);
}

// Keeps the unreserved characters of RFC 3986 and encodes every other byte, including '/', '&' and
// '='. Use it on one segment or value, never on a whole URL, and only once, since '%' itself
// becomes "%25".
std::string percent_encode_component(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Plain char may be signed; without the cast, a byte above 0x7F could be negative and index
    // outside kHex.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first, then low: '/' is 0x2F and gives "%2F". UTF-8 text is encoded byte by
      // byte, so "é" gives "%C3%A9".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// ---- Reading commands ----

Result<std::vector<Json>> airtable_list_all_bases(const std::string& appDir,
                                                  const IntegrationEnv& env) {
  auto session = open_airtable_session(appDir, env);
  if (!session) return std::move(session).error();
  const AirtableSession& s = **session;
  return airtable_get_all_pages(s.client, s.token, s.base + "/meta/bases", "bases", env);
}

Result<std::vector<Json>> vorn_airtable_list_bases(const std::string& appDir,
                                                   const IntegrationEnv& env) {
  return airtable_list_all_bases(appDir, env);
}

// Tests the connection by listing every base, and returns their number. Zero is a success: the
// token works but reaches no base.
Result<std::uint64_t> vorn_airtable_test_connection(const std::string& appDir,
                                                    const IntegrationEnv& env) {
  auto bases = airtable_list_all_bases(appDir, env);
  if (!bases) return std::move(bases).error();
  return static_cast<std::uint64_t>(bases->size());
}

Result<std::vector<Json>> vorn_airtable_get_tables(const std::string& appDir,
                                                   const std::string& baseId,
                                                   const IntegrationEnv& env) {
  auto session = open_airtable_session(appDir, env);
  if (!session) return std::move(session).error();
  const AirtableSession& s = **session;
  // A single request; unlike bases and records, no offset is followed here.
  auto reply = as_result(airtable_send(
      s.client, s.token, "GET",
      fmt::format("{}/meta/bases/{}/tables", s.base, percent_encode_component(baseId)),
      std::nullopt, env));
  if (!reply) return std::move(reply).error();
  // A reply without a "tables" array gives an empty list, not an error.
  if (reply->is_object()) {
    auto tables = reply->find("tables");
    if (tables != reply->end() && tables->is_array()) return tables->get<std::vector<Json>>();
  }
  return std::vector<Json>{};
}

Result<std::vector<Json>> vorn_airtable_get_records(const std::string& appDir,
                                                    const std::string& baseId,
                                                    const std::string& tableId,
                                                    const IntegrationEnv& env) {
  return vorn_airtable_get_records_scoped(appDir, baseId, tableId, std::nullopt, std::nullopt, env);
}

Result<std::vector<Json>> vorn_airtable_get_records_scoped(
    const std::string& appDir, const std::string& baseId, const std::string& tableId,
    const std::optional<std::string>& view, const std::optional<std::string>& filterByFormula,
    const IntegrationEnv& env) {
  auto session = open_airtable_session(appDir, env);
  if (!session) return std::move(session).error();
  const AirtableSession& s = **session;
  // The query is opened here with a fixed parameter, so the view, the formula and later the offset
  // can all be joined with '&'.
  std::string url = record_url(s, baseId, tableId) + "?pageSize=100";
  // An empty view or formula is treated like an absent one, so a cleared input field does not send
  // a blank parameter.
  if (view && !view->empty()) url += "&view=" + percent_encode_component(*view);
  if (filterByFormula && !filterByFormula->empty())
    url += "&filterByFormula=" + percent_encode_component(*filterByFormula);
  return airtable_get_all_pages(s.client, s.token, url, "records", env);
}

// ---- Record commands ----

Result<Json> vorn_airtable_get_record(const std::string& appDir, const std::string& baseId,
                                      const std::string& tableId, const std::string& recordId,
                                      const IntegrationEnv& env) {
  auto session = open_airtable_session(appDir, env);
  if (!session) return std::move(session).error();
  const AirtableSession& s = **session;
  // Kept as an AirtableResult because the status is needed below; as_result would have dropped it.
  // A missing record then comes back as a null value, and other failures stay errors.
  auto reply = airtable_send(
      s.client, s.token, "GET",
      fmt::format("{}/{}", record_url(s, baseId, tableId), percent_encode_component(recordId)),
      std::nullopt, env);
  // Not found is the reply's status, never a text that happens to hold "404".
  if (!reply && reply.error().status == 404) return Json(nullptr);
  return as_result(std::move(reply));
}

Result<Json> vorn_airtable_update_record(const std::string& appDir, const std::string& baseId,
                                         const std::string& tableId, const std::string& recordId,
                                         const Json& fields, const IntegrationEnv& env) {
  auto session = open_airtable_session(appDir, env);
  if (!session) return std::move(session).error();
  const AirtableSession& s = **session;
  // PATCH changes only the fields named and leaves the rest of the record as it is. With typecast,
  // Airtable converts text to the field's type where it can.
  const Json body = {{"fields", fields}, {"typecast", true}};
  return as_result(airtable_send(
      s.client, s.token, "PATCH",
      fmt::format("{}/{}", record_url(s, baseId, tableId), percent_encode_component(recordId)),
      body, env));
}

Result<Json> vorn_airtable_create_record(const std::string& appDir, const std::string& baseId,
                                         const std::string& tableId, const Json& fields,
                                         const IntegrationEnv& env) {
  auto session = open_airtable_session(appDir, env);
  if (!session) return std::move(session).error();
  const AirtableSession& s = **session;
  // The record goes in the batch form, as a list of one, so the reply holds a "records" array as
  // well and the new record is its first element.
  const Json body = {{"records", Json::array({Json{{"fields", fields}}})}, {"typecast", true}};
  auto reply = as_result(
      airtable_send(s.client, s.token, "POST", record_url(s, baseId, tableId), body, env));
  if (!reply) return reply;
  if (reply->is_object()) {
    auto records = reply->find("records");
    if (records != reply->end() && records->is_array() && !records->empty())
      return records->front();
  }
  // Reached after a success status, so this error does not prove that nothing was created.
  return make_error("Airtable did not return the created record");
}

}  // namespace vorn::integrations
