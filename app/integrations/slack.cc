// Slack: the bot token (a service credential), the Web API caller with the process-wide call
// gate, retries and cursor paging, and the reading commands.
#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "app/integrations/internal.h"
#include "core/text.h"
#include "net/form.h"
#include "net/paging.h"
#include "net/retry.h"
#include "net/status_text.h"

namespace vorn::integrations {

namespace {

// Lists Slack users, channels and channel history. A command first opens a session, so a missing
// token or unusable base address ends it before a request goes out. It then asks
// slack_call_all_pages for a whole listing, which follows Slack's cursor and fetches each page
// with slack_call_page. That function takes a turn at the gate before every attempt and sorts the
// reply into a value, a retry or a final error. The gate is the state that concurrent commands
// share here. The token is stored as entered, shown masked, and trimmed before use.
constexpr std::string_view kService = "slack";
constexpr std::uint32_t kMaxAttempts = 5;
constexpr auto kMinCallInterval = std::chrono::seconds(1);
// Applies to one attempt, not to the whole call: each retry builds a new request with its own
// deadline.
constexpr auto kRequestDeadline = std::chrono::seconds(60);
constexpr const char* kLimit = "200";

constexpr std::string_view kNoToken = "No Slack bot token configured. Add one in Settings > Slack.";
constexpr std::string_view kRejectedToken =
    "Slack rejected the bot token. Check it in Settings > Slack.";

std::string channel_not_found_text(std::string_view channel, std::string_view method) {
  return fmt::format(
      "Slack couldn't find channel {} for {}. Either that id is wrong (the channel may have been "
      "deleted or converted since this was set up), or \u2014 for a private channel "
      "specifically \u2014 Slack returns this same error instead of \"not in channel\" when the "
      "bot isn't a member, to avoid revealing the channel exists at all. Open this list's "
      "\"Edit sync config\" and pick the channel again, or re-invite the bot directly inside it.",
      channel, method);
}

// The gate: one per process, letting request attempts through in arrival order, one second
// apart. Its lock guards the turn counter and the last instant only; the turn itself is held
// through the gate's own sleep and released before the request goes out.
class SlackCallGate {
 public:
  // Tickets keep arrival order: callers holding 0, 1 and 2 wait until serving_ reaches their
  // number. While the holder sleeps the mutex is free, so newcomers can still take tickets, but
  // none gets past the wait because serving_ has not moved.
  void pass(net::Clock& clock) {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    turn_changed_.wait(lock, [&] { return serving_ == ticket; });
    // Copied while the lock is held, since reset() may clear last_ during the unlocked part below.
    const auto last = last_;
    lock.unlock();
    if (last) {
      // A clock reading earlier than the last instant would give a negative elapsed time and a
      // wait of more than a second; clamping to zero caps the wait at one interval. With 400 ms
      // elapsed, the sleep is 600 ms.
      const auto elapsed = std::max(clock.now() - *last, std::chrono::steady_clock::duration{});
      if (elapsed < kMinCallInterval) {
        // Rounded up to whole milliseconds: 699.8 ms left becomes 700, where truncation would let
        // the call through early.
        clock.sleep_for(std::chrono::ceil<std::chrono::milliseconds>(kMinCallInterval - elapsed));
      }
    }
    // Read after the sleep, so the next caller's second counts from when this one was let through,
    // not from when it arrived.
    const auto stamp = clock.now();
    lock.lock();
    last_ = stamp;
    ++serving_;
    // Each waiter looks for its own ticket. Waking just one could pick a thread whose turn has not
    // come and leave the right one asleep.
    turn_changed_.notify_all();
  }

  // Forgets the last instant but keeps both counters; zeroing those would strand callers that
  // already hold a ticket.
  void reset() {
    std::lock_guard lock(mutex_);
    last_.reset();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_changed_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

SlackCallGate& slack_call_gate() {
  static SlackCallGate gate;
  return gate;
}

// Slept outside the gate: a long wait asked for by one reply holds up no other call.
std::chrono::milliseconds retry_wait(std::optional<std::uint64_t> retry_after,
                                     std::uint32_t attempt, net::Clock& clock) {
  // A wait named by the server takes precedence over the back-off computed from the attempt
  // number.
  if (retry_after) return net::retry_after_wait(*retry_after);
  return std::chrono::milliseconds(net::retry_backoff_ms(attempt, clock));
}

// Gives the fallback when the value is not an object, the key is missing or its value is not a
// string, so callers can read error replies of any shape.
std::string text_member(const Json& object, const char* key, std::string_view fallback) {
  if (object.is_object()) {
    auto it = object.find(key);
    if (it != object.end() && it->is_string()) return it->get<std::string>();
  }
  return std::string(fallback);
}

// One page: up to five attempts through the gate.
Result<Json> slack_call_page(const net::Client& client, const std::string& base,
                             const std::string& token, const std::string& method,
                             const QueryParams& query, const IntegrationEnv& env) {
  net::Clock& clock = *env.clock;
  // Built once, as all attempts send the same query. The token travels in a header and is no part
  // of this URL.
  const std::string url = net::append_query(fmt::format("{}/api/{}", base, method), query);
  std::string last_failure;
  // Failure texts can quote the reply or the transport's words, so they pass through scrub_secret
  // with the token. The fixed kRejectedToken text needs no such step.
  auto fail = [&](std::string text) { return make_error(detail::scrub_secret(text, token)); };
  for (std::uint32_t attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    // Inside the loop, so a retry queues and is paced like any first attempt.
    pass_slack_call_gate(clock);
    net::Request request = detail::make_request("GET", url, kRequestDeadline);
    request.headers.add("Authorization", "Bearer " + token);
    auto reply = client.fetch(std::move(request));
    // Without a reply there is no Retry-After to read, so the wait comes from the attempt number
    // alone.
    if (!reply) {
      last_failure = reply.error().text;
      clock.sleep_for(std::chrono::milliseconds(net::retry_backoff_ms(attempt, clock)));
      continue;
    }
    net::ResponseStream& stream = **reply;
    const int status = stream.head().status;
    // Read ahead of the status check because two branches use it: a "ratelimited" body under a 2xx
    // status, and a 429 or 5xx reply.
    const auto retry_after = net::parse_retry_after(stream.head().headers.get("Retry-After"));
    // A 2xx status is not yet success: Slack reports most API errors in the body, with "ok" set to
    // false.
    if (status >= 200 && status <= 299) {
      auto body = stream.read_all();
      if (!body)
        return fail(fmt::format("Slack sent a response we could not read: {}", body.error().text));
      auto value = parse_json(*body);
      if (!value)
        return fail(fmt::format("Slack sent a response we could not read: {}", value.message()));
      // Success needs an object whose "ok" is the boolean true. A body such as [] or {"ok":"true"}
      // falls through to the error branch and is reported as "unknown_error".
      if (value->is_object()) {
        auto ok = value->find("ok");
        if (ok != value->end() && ok->is_boolean() && ok->get<bool>()) return std::move(*value);
      }
      const std::string code = text_member(*value, "error", "unknown_error");
      // These codes concern the token itself, so another attempt with the same token would not
      // help.
      if (code == "token_revoked" || code == "not_authed" || code == "invalid_auth")
        return make_error(std::string(kRejectedToken));
      if (code == "missing_scope") {
        return fail(fmt::format("Slack denied this request for a missing scope: {}",
                                text_member(*value, "needed", "unknown")));
      }
      if (code == "ratelimited") {
        last_failure = "ratelimited";
        clock.sleep_for(retry_wait(retry_after, attempt, clock));
        continue;
      }
      if (code == "channel_not_found") {
        // The channel id is not a parameter of this function, so it is looked up in the query for
        // the message; methods called without one get the placeholder.
        auto channel = std::find_if(query.begin(), query.end(),
                                    [](const auto& pair) { return pair.first == "channel"; });
        return fail(channel_not_found_text(
            channel == query.end() ? "(no channel id sent)" : channel->second, method));
      }
      return fail(fmt::format("Slack returned an error from {}: {}", method, code));
    }
    // Rate limits and server errors may pass, so they are retried. Any other status outside 2xx,
    // such as 404, ends the call at once with an excerpt of the body.
    if (status == 429 || status >= 500) {
      last_failure = fmt::format("HTTP {}", net::status_text(status));
      clock.sleep_for(retry_wait(retry_after, attempt, clock));
      continue;
    }
    return fail(fmt::format("Slack request to {} failed ({}): {}", method, net::status_text(status),
                            detail::body_excerpt(stream, token)));
  }
  // Reached when all attempts ended in a retryable failure. Each of those branches sets
  // last_failure before continuing, so the text names the latest one.
  return fail(fmt::format("Slack request to {} failed after {} attempts ({})", method, kMaxAttempts,
                          last_failure));
}

// What every reading command does first: the token, then a client for all its calls.
struct SlackSession {
  std::string token;
  std::string base;
  net::Client client;
};

Result<std::unique_ptr<SlackSession>> open_slack_session(const std::string& appDir,
                                                         const IntegrationEnv& env) {
  // The token is checked before the base address, so a user with neither set up is told about the
  // token first.
  auto token = require_slack_token(appDir, env);
  if (!token) return std::move(token).error();
  if (!env.bases.slack) return make_error(detail::client_error_text(env.bases.slack.message()));
  auto session = std::make_unique<SlackSession>();
  session->token = std::move(token).value();
  session->base = *env.bases.slack;
  return session;
}

// Returns the items of all pages or an error: one failed page discards what was collected before
// it. If the first reply carries next_cursor "c1" and the second an empty one, two requests are
// sent, the second with cursor=c1.
Result<std::vector<Json>> slack_call_all_pages(const SlackSession& session,
                                               const std::string& method, const QueryParams& params,
                                               const std::string& items_key,
                                               const IntegrationEnv& env) {
  std::vector<Json> items;
  std::optional<std::string> cursor;
  net::PageGuard guard;
  for (;;) {
    // Asked before each request, with "" standing for the first page. An empty next_cursor ends
    // the loop below, so "" cannot come round again as a later cursor.
    switch (guard.next(cursor.value_or(""))) {
      case net::PageGuard::Verdict::kGo:
        break;
      case net::PageGuard::Verdict::kTooMany:
        return make_error(fmt::format("Slack kept sending more pages of {}: stopped after {} pages",
                                      method, net::PageGuard::kMaxPages));
      case net::PageGuard::Verdict::kRepeated:
        return make_error(fmt::format(
            "Slack sent a page of {} that it had sent before: stopped so as not to go round in "
            "circles",
            method));
    }
    // Copied afresh from params each time, so a request carries one cursor instead of piling up
    // those of earlier pages.
    QueryParams query = params;
    if (cursor) query.emplace_back("cursor", *cursor);
    auto reply = slack_call_page(session.client, session.base, session.token, method, query, env);
    if (!reply) return std::move(reply).error();
    // A page without the expected array adds nothing but does not end the listing; the cursor
    // alone decides that.
    auto page = reply->find(items_key);
    if (page != reply->end() && page->is_array())
      for (auto& item : *page) items.push_back(std::move(item));
    // Cleared before looking for the next one, otherwise a last page without response_metadata
    // would leave the old cursor in place and be asked for again.
    cursor.reset();
    auto meta = reply->find("response_metadata");
    if (meta != reply->end() && meta->is_object()) {
      auto next = meta->find("next_cursor");
      if (next != meta->end() && next->is_string() && !next->get_ref<const std::string&>().empty())
        cursor = next->get<std::string>();
    }
    if (!cursor) return items;
  }
}

// Keeps "absent or not a string" apart from an empty string, which the timestamp checks in the
// history command depend on.
std::optional<std::string> text_of(const Json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// ---- Settings ----

Result<SlackSettings> read_slack_settings(const std::string& appDir, const IntegrationEnv& env) {
  auto stored = vorn_get_service_credential(appDir, std::string(kService), env.settings);
  if (!stored) return std::move(stored).error();
  // No stored credential is not an error here: it gives empty settings, and require_slack_token
  // later turns the empty token into the "not configured" text.
  if (stored->is_null()) return SlackSettings{};
  return read_secret_record<SlackSettings>(*stored);
}

Result<SlackSettings> vorn_get_slack_settings(const std::string& appDir,
                                              const IntegrationEnv& env) {
  auto settings = read_slack_settings(appDir, env);
  if (settings) settings->token = mask_secret(settings->token);
  return settings;
}

Status vorn_set_slack_settings(const std::string& appDir, const SlackSettings& settings,
                               const IntegrationEnv& env) {
  std::string token = settings.token;
  // A token that starts with the mask is the displayed form coming back, so the stored one is read
  // and secret_to_store settles what to keep. Any other token is written without that read, so it
  // can replace a record that no longer reads.
  if (token.starts_with(kSecretMask)) {
    auto current = read_slack_settings(appDir, env);
    if (!current) return std::move(current).error();
    token = detail::secret_to_store(token, current->token);
  }
  return vorn_set_service_credential(appDir, std::string(kService), Json{{"token", token}},
                                     env.settings);
}

Result<std::string> require_slack_token(const std::string& appDir, const IntegrationEnv& env) {
  auto settings = read_slack_settings(appDir, env);
  if (!settings) return std::move(settings).error();
  // A token of blanks counts as none. The view points into the local settings, so the return below
  // makes its own string.
  const std::string_view token = trim_white_space(settings->token);
  if (token.empty()) return make_error(std::string(kNoToken));
  return std::string(token);
}

// ---- The caller ----

void pass_slack_call_gate(net::Clock& clock) { slack_call_gate().pass(clock); }

// The gate outlives a single test, so an instant left by one test's clock could otherwise delay
// the first call of the next.
void reset_slack_call_gate_for_tests() { slack_call_gate().reset(); }

// ---- Reading commands ----

bool mentions_any_user(std::string_view text, const std::vector<std::string>& user_ids) {
  // Slack writes a mention as <@U1> or, with a label, <@U1|name>. Matching up to the closing
  // character keeps U1 from being found inside <@U12>.
  return std::any_of(user_ids.begin(), user_ids.end(), [&](const std::string& id) {
    return text.find(fmt::format("<@{}>", id)) != std::string_view::npos ||
           text.find(fmt::format("<@{}|", id)) != std::string_view::npos;
  });
}

// An empty id list sets no limit, and a message must pass both tests to stay. With senderIds
// given, a message without a "user" is dropped, as its sender reads as "".
std::vector<Json> filter_slack_messages(std::vector<Json> messages,
                                        const SlackHistoryFilter& filter, bool isDm) {
  std::erase_if(messages, [&](const Json& message) {
    if (!filter.senderIds.empty() &&
        !contains(filter.senderIds, text_of(message, "user").value_or(""))) {
      return true;
    }
    // Skipped for direct messages, where vorn_slack_get_history tests the recipients against the
    // channel's members instead of looking for mentions.
    if (!isDm && !filter.recipientIds.empty() &&
        !mentions_any_user(text_of(message, "text").value_or(""), filter.recipientIds)) {
      return true;
    }
    return false;
  });
  return messages;
}

Result<std::vector<Json>> vorn_slack_list_users(const std::string& appDir,
                                                const IntegrationEnv& env) {
  auto session = open_slack_session(appDir, env);
  if (!session) return std::move(session).error();
  return slack_call_all_pages(**session, "users.list", {{"limit", kLimit}}, "members", env);
}

Result<std::vector<Json>> vorn_slack_list_channels(const std::string& appDir,
                                                   const IntegrationEnv& env) {
  auto session = open_slack_session(appDir, env);
  if (!session) return std::move(session).error();
  // Slack lists public channels alone unless told otherwise, so the private, group and direct
  // kinds are named too.
  return slack_call_all_pages(
      **session, "conversations.list",
      {{"types", "public_channel,private_channel,mpim,im"}, {"limit", kLimit}}, "channels", env);
}

// The cursor here is a message timestamp marking what the caller has already seen, unlike the
// paging cursor in slack_call_all_pages. Results are not sorted across threads: top-level messages
// come first, then the replies, thread by thread.
Result<std::vector<Json>> vorn_slack_get_history(const std::string& appDir,
                                                 const std::string& channelId,
                                                 const std::string& oldest,
                                                 const std::optional<std::string>& cursor,
                                                 bool isDm, const SlackHistoryFilter& filter,
                                                 const IntegrationEnv& env) {
  auto opened = open_slack_session(appDir, env);
  if (!opened) return std::move(opened).error();
  const SlackSession& session = **opened;

  // In a direct message the recipient filter asks whether one of the wanted people is a member. If
  // none is, the answer is an empty list and the history is not requested.
  if (isDm && !filter.recipientIds.empty()) {
    auto members =
        slack_call_all_pages(session, "conversations.members",
                             {{"channel", channelId}, {"limit", kLimit}}, "members", env);
    if (!members) return std::move(members).error();
    const bool any = std::any_of(members->begin(), members->end(), [&](const Json& member) {
      return member.is_string() && contains(filter.recipientIds, member.get<std::string>());
    });
    if (!any) return std::vector<Json>{};
  }

  // Starts from oldest even when a cursor is given, because a parent message older than the cursor
  // may have newer replies and is found only by listing it.
  auto history = slack_call_all_pages(
      session, "conversations.history",
      {{"channel", channelId}, {"oldest", oldest}, {"inclusive", "false"}, {"limit", kLimit}},
      "messages", env);
  if (!history) return std::move(history).error();

  std::vector<Json> collected;
  for (const Json& message : *history) {
    const auto ts = text_of(message, "ts");
    // Timestamps are compared as text, which follows time while the seconds have equal width:
    // "1700000000.000200" sorts after "1700000000.000100". Messages are copied, not moved, since
    // the loop below reads the history again.
    if (ts && (!cursor || *ts > *cursor)) collected.push_back(message);
  }

  const std::string& replies_oldest = cursor ? *cursor : oldest;
  for (const Json& message : *history) {
    auto count = message.find("reply_count");
    if (count == message.end() || !count->is_number_integer()) continue;
    // Read in its own signedness: a very large unsigned count fetched as a signed number could
    // turn negative and be skipped.
    if (count->is_number_unsigned() ? count->get<std::uint64_t>() == 0
                                    : count->get<std::int64_t>() <= 0) {
      continue;
    }
    const auto latest = text_of(message, "latest_reply");
    const auto ts = text_of(message, "ts");
    // A thread whose latest reply is not past the cursor holds nothing new. Skipping it saves at
    // least one request, and with it a turn at the gate.
    if (!latest || !ts || (cursor && !(*latest > *cursor))) continue;
    auto replies = slack_call_all_pages(session, "conversations.replies",
                                        {{"channel", channelId},
                                         {"ts", *ts},
                                         {"oldest", replies_oldest},
                                         {"inclusive", "false"},
                                         {"limit", kLimit}},
                                        "messages", env);
    if (!replies) return std::move(replies).error();
    for (Json& reply : *replies) {
      if (text_of(reply, "ts") == ts) continue;  // the thread's parent comes back with it
      collected.push_back(std::move(reply));
    }
  }
  // Filtering comes last and judges each reply by itself, so a reply that mentions a wanted
  // recipient is kept even when its parent is dropped.
  return filter_slack_messages(std::move(collected), filter, isDm);
}

}  // namespace vorn::integrations
