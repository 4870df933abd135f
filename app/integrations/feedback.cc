// The feedback bridge: fetches a feedback form's definition and submits a filled form, one
// request each, to the service address the page supplies.
#include <fmt/format.h>

#include "app/integrations/internal.h"
#include "net/form.h"
#include "net/status_text.h"

namespace vorn::integrations {

namespace {

// Both commands follow one path: trim the page's bridge address, build a request under this
// deadline, send it through send_feedback_request, then branch on the status. A status outside 200
// to 299 turns the reply's body into an error text through feedback_error_text; otherwise the body
// is read as JSON. They part ways when a successful reply can't be read: fetching a form fails,
// while submitting one still succeeds with an empty receipt. No state is kept between calls, and
// each call makes its own client.
constexpr auto kRequestDeadline = std::chrono::seconds(30);
// Enough of an error reply for its JSON messages; a longer one reads as no JSON.
constexpr std::size_t kErrorBodyBytes = 64 << 10;

std::string bridge_address(std::string_view bridge_url) {
  while (bridge_url.ends_with('/')) bridge_url.remove_suffix(1);
  return std::string(bridge_url);
}

std::string unreachable_text(std::string_view detail) {
  return fmt::format("Could not reach the feedback service: {}", detail);
}

// Sends one request and waits for the reply's head. Only https, or plain http to this machine.
Result<std::unique_ptr<net::ResponseStream>> send_feedback_request(const net::Client& client,
                                                                   net::Request request) {
  // The address is checked before the fetch, so a refused one never receives the form, and before
  // `request` is moved from.
  auto url = net::parse_absolute_url(request.url);
  if (!url) return make_error(unreachable_text(url.message()));
  if (auto secure = net::check_secure_or_loopback(*url); !secure)
    return make_error(unreachable_text(secure.message()));
  // Only a failed exchange is an error here; a reply with an error status is returned as a value,
  // so callers must check the status themselves.
  auto reply = client.fetch(std::move(request));
  if (!reply) return make_error(unreachable_text(reply.error().text));
  return std::move(reply).value();
}

bool is_success(int status) { return status >= 200 && status <= 299; }

// Tries the messages in `details`, then `message` or `error`, then a sentence with the status.
// {"details":[{"message":"Title missing"},{"message":"Bad date"}],"error":"invalid"} gives "Title
// missing Bad date".
std::string feedback_error_message(int status, std::string_view body) {
  auto value = parse_json(body);
  if (value && value->is_object()) {
    auto details = value->find("details");
    if (details != value->end() && details->is_array()) {
      std::vector<std::string> messages;
      for (const Json& element : *details) {
        if (!element.is_object()) continue;
        auto message = element.find("message");
        if (message != element.end() && message->is_string())
          messages.push_back(message->get<std::string>());
      }
      if (!messages.empty()) return fmt::format("{}", fmt::join(messages, " "));
    }
    auto taken = value->find("message");
    // `error` is looked up only when the `message` key is absent; a `message` that isn't a string
    // leads to the status sentence.
    if (taken == value->end()) taken = value->find("error");
    if (taken != value->end() && taken->is_string()) return taken->get<std::string>();
  }
  return fmt::format("The feedback service returned {}.", net::status_text(status));
}

}  // namespace

std::string feedback_error_text(int status, std::string_view body) {
  return net::first_chars(feedback_error_message(status, body));
}

Result<Json> vorn_feedback_config(const std::string& bridgeUrl, const std::string& configUrl,
                                  const IntegrationEnv&) {
  const net::Client client;
  const std::string url =
      net::append_query(bridge_address(bridgeUrl) + "/config/", {{"configUrl", configUrl}});
  auto reply = send_feedback_request(client, detail::make_request("GET", url, kRequestDeadline));
  if (!reply) return std::move(reply).error();
  // `stream` refers to the object `reply` owns, so `reply` must stay alive until the body is read.
  net::ResponseStream& stream = **reply;
  const int status = stream.head().status;
  if (!is_success(status))
    return make_error(
        feedback_error_text(status, detail::body_text_lossy(stream, kErrorBodyBytes)));
  auto body = stream.read_all();
  if (!body) {
    return make_error(
        fmt::format("The feedback service sent an unreadable form: {}", body.error().text));
  }
  auto form = parse_json(*body);
  if (!form) {
    return make_error(
        fmt::format("The feedback service sent an unreadable form: {}", form.message()));
  }
  return std::move(form).value();
}

Result<FeedbackReceipt> vorn_feedback_submit(const FeedbackSubmission& submission,
                                             const IntegrationEnv&) {
  const net::Client client;
  std::vector<net::MultipartPart> parts = {
      {"configUrl", submission.configUrl},
      {"formId", submission.formId},
      {"title", submission.title},
      {"formFields", record_to_compact(submission.fields)},
      {"fieldOrder", record_to_compact(submission.fieldOrder)},
      {"fieldLabels", record_to_compact(submission.fieldLabels)},
  };
  // Without labels the part is left out altogether, while empty fields are still sent as parts.
  if (!submission.labels.empty()) parts.push_back({"labels", record_to_compact(submission.labels)});
  const net::MultipartBody form = net::multipart_form_data(parts);

  net::Request request = detail::make_request(
      "POST", bridge_address(submission.bridgeUrl) + "/submit/", kRequestDeadline);
  // The content type must come from the same form as the body, since it names the boundary that
  // separates the parts.
  request.headers.add("Content-Type", form.content_type);
  request.body = form.body;
  auto reply = send_feedback_request(client, std::move(request));
  if (!reply) return std::move(reply).error();
  net::ResponseStream& stream = **reply;
  const int status = stream.head().status;
  if (!is_success(status))
    return make_error(
        feedback_error_text(status, detail::body_text_lossy(stream, kErrorBodyBytes)));

  // What the service says it created; a reply that does not read leaves the address unknown.
  FeedbackReceipt receipt;
  auto body = stream.read_all();
  // The service has already accepted the form at this point, so an error would report a stored
  // submission as failed.
  if (!body) return receipt;
  auto value = parse_json(*body);
  if (!value || !value->is_object()) return receipt;
  auto taken = value->find("url");
  // {"url": null, "html_url": "x"} leaves the receipt empty, because the second key counts only
  // when the first is absent.
  if (taken == value->end()) taken = value->find("html_url");
  if (taken != value->end() && taken->is_string()) receipt.url = taken->get<std::string>();
  return receipt;
}

}  // namespace vorn::integrations
