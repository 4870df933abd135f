// Service integrations: the chat assistant (settings, chat completions, editing, intent
// classification, row extraction), Slack (token, Web API caller with its process-wide call gate,
// reading commands), Airtable (token, API caller, reading and record commands), the feedback
// bridge and the connector bundle for the AI desktop client. Nothing here writes a library
// document: the page decides what becomes of the results.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/settings/settings.h"
#include "core/json.h"
#include "core/record.h"
#include "core/result.h"
#include "net/clock.h"

namespace vorn::integrations {

// ---- Surroundings ------------------------------------------------------------------------------

// Scheme, host and port of each outside service; the fixed paths follow them. The public hosts,
// replaced by VORN_CHAT_API_BASE, VORN_SLACK_API_BASE and VORN_AIRTABLE_API_BASE when set; an
// unusable value (plain http to another machine, say) is kept as the error the requests give.
struct ServiceBases {
  Result<std::string> chat = std::string();
  Result<std::string> slack = std::string();
  Result<std::string> airtable = std::string();

  static ServiceBases from_environment();
};

// What every integration reads of its surroundings. Built afresh per command call.
struct IntegrationEnv {
  // Service credentials (Slack, Airtable) and the credential store that keeps the chat key.
  SettingsEnv settings;
  net::Clock* clock = &net::system_clock();
  ServiceBases bases;

  static IntegrationEnv from_system();
};

// Secrets shown to the page: a fixed mask and the secret's last four characters (the mask alone
// for a short secret, nothing for an empty one). A save that carries exactly this text keeps the
// stored secret.
inline constexpr std::string_view kSecretMask = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
std::string mask_secret(std::string_view secret);

// A reader's message without the value it found: "invalid type: string \"xoxb-…\", expected …"
// becomes "invalid type: string, expected …", so no secret reaches an error text.
std::string without_found_value(std::string_view message);
// A record that may hold a secret (settings, tokens), read by the record reader's rules.
template <class T>
Result<T> read_secret_record(const Json& value) {
  auto r = read_record<T>(value);
  if (!r) return make_error(without_found_value(r.message()));
  return r;
}

// ---- Chat assistant ----------------------------------------------------------------------------

struct ChatSettings {
  std::string provider = "openai";
  std::string apiKey;
  std::string model = "gpt-4o-mini";
};

struct ChatReply {
  std::string summary;
  std::optional<std::string> content;
};

struct ExtractionColumn {
  std::string title;
  std::string type;
  std::optional<std::string> description;
};

struct ExtractionMessage {
  std::string sender;
  std::string timestamp;
  std::string text;
};

struct ExtractionResult {
  std::vector<Json> rows;
  bool parseFailed = false;
};

// The settings with the key as stored (credential store first, then an older file's `apiKey`).
Result<ChatSettings> read_chat_settings(const std::string& appDir, const IntegrationEnv& env);
// The same with the key masked, for the page.
Result<ChatSettings> vorn_get_chat_settings(const std::string& appDir, const IntegrationEnv& env);
// Stores the key (the masked text keeps the stored key) and writes chat-settings.json.
Status vorn_set_chat_settings(const std::string& appDir, const ChatSettings& settings,
                              const IntegrationEnv& env);
// The exact bytes of chat-settings.json.
std::string chat_settings_file_text(const ChatSettings& settings);

// One exchange with the chat-completions service; the first choice's text.
Result<std::string> request_chat_completion(const ChatSettings& settings,
                                            const std::string& system_text,
                                            const std::string& user_text, int timeout_seconds,
                                            bool json_reply, const IntegrationEnv& env);

struct ChatEditRequest {
  std::string prompt;
  std::string context;
  bool requireWholeDocument = false;
  std::optional<std::vector<std::string>> headingTrail;
  std::optional<std::string> surroundingText;
  std::optional<std::string> documentTitle;
  std::optional<std::string> documentDescription;
};
std::string chat_edit_system_text(bool require_whole_document);
std::string build_chat_user_message(const ChatEditRequest& request);
ChatReply parse_chat_reply(std::string_view reply);
Result<ChatReply> vorn_chat_completion(const std::string& appDir, const ChatEditRequest& request,
                                       const IntegrationEnv& env);

std::string build_intent_user_text(const std::string& prompt,
                                   const std::optional<std::string>& documentTitle,
                                   const std::optional<std::string>& documentDescription);
// "row" when the answer names a row and not the list; "list" otherwise.
std::string intent_from_answer(std::string_view answer);
Result<std::string> vorn_classify_chat_intent(const std::string& appDir, const std::string& prompt,
                                              const std::optional<std::string>& documentTitle,
                                              const std::optional<std::string>& documentDescription,
                                              const IntegrationEnv& env);

std::string row_extraction_system_text(std::string_view domain_object);
Result<std::string> row_extraction_user_text(const std::vector<ExtractionColumn>& columns,
                                             const std::vector<ExtractionMessage>& messages);
// The rows of the model's answer; none when the answer cannot be read.
std::optional<std::vector<Json>> read_extracted_rows(std::string_view content);
Result<ExtractionResult> vorn_extract_rows_from_messages(
    const std::string& appDir, const std::string& domainObject,
    const std::vector<ExtractionColumn>& columns, const std::vector<ExtractionMessage>& messages,
    const IntegrationEnv& env);

// ---- Slack -------------------------------------------------------------------------------------

struct SlackSettings {
  std::string token;
};

struct SlackHistoryFilter {
  std::vector<std::string> senderIds;
  std::vector<std::string> recipientIds;
};

// The token as stored, unmasked; empty when none is stored.
Result<SlackSettings> read_slack_settings(const std::string& appDir, const IntegrationEnv& env);
Result<SlackSettings> vorn_get_slack_settings(const std::string& appDir, const IntegrationEnv& env);
Status vorn_set_slack_settings(const std::string& appDir, const SlackSettings& settings,
                               const IntegrationEnv& env);
Result<std::string> require_slack_token(const std::string& appDir, const IntegrationEnv& env);

// Waits its turn at the process-wide gate that lets Slack requests through one second apart.
void pass_slack_call_gate(net::Clock& clock);
// Forgets the gate's last instant; tests only.
void reset_slack_call_gate_for_tests();

using QueryParams = std::vector<std::pair<std::string, std::string>>;

bool mentions_any_user(std::string_view text, const std::vector<std::string>& user_ids);
std::vector<Json> filter_slack_messages(std::vector<Json> messages,
                                        const SlackHistoryFilter& filter, bool isDm);

Result<std::vector<Json>> vorn_slack_list_users(const std::string& appDir,
                                                const IntegrationEnv& env);
Result<std::vector<Json>> vorn_slack_list_channels(const std::string& appDir,
                                                   const IntegrationEnv& env);
Result<std::vector<Json>> vorn_slack_get_history(const std::string& appDir,
                                                 const std::string& channelId,
                                                 const std::string& oldest,
                                                 const std::optional<std::string>& cursor,
                                                 bool isDm, const SlackHistoryFilter& filter,
                                                 const IntegrationEnv& env);

// ---- Airtable ----------------------------------------------------------------------------------

struct AirtableSettings {
  std::string token;
};

// The token as stored: the service credential, else the older airtable-settings.json.
Result<AirtableSettings> read_airtable_settings(const std::string& appDir,
                                                const IntegrationEnv& env);
Result<AirtableSettings> vorn_get_airtable_settings(const std::string& appDir,
                                                    const IntegrationEnv& env);
Status vorn_set_airtable_settings(const std::string& appDir, const AirtableSettings& settings,
                                  const IntegrationEnv& env);
Result<std::string> require_airtable_token(const std::string& appDir, const IntegrationEnv& env);

// Every byte but the unreserved characters of RFC 3986 as %XX (upper-case hex).
std::string percent_encode_component(std::string_view text);

Result<std::vector<Json>> airtable_list_all_bases(const std::string& appDir,
                                                  const IntegrationEnv& env);
Result<std::vector<Json>> vorn_airtable_list_bases(const std::string& appDir,
                                                   const IntegrationEnv& env);
Result<std::uint64_t> vorn_airtable_test_connection(const std::string& appDir,
                                                    const IntegrationEnv& env);
Result<std::vector<Json>> vorn_airtable_get_tables(const std::string& appDir,
                                                   const std::string& baseId,
                                                   const IntegrationEnv& env);
Result<std::vector<Json>> vorn_airtable_get_records(const std::string& appDir,
                                                    const std::string& baseId,
                                                    const std::string& tableId,
                                                    const IntegrationEnv& env);
Result<std::vector<Json>> vorn_airtable_get_records_scoped(
    const std::string& appDir, const std::string& baseId, const std::string& tableId,
    const std::optional<std::string>& view, const std::optional<std::string>& filterByFormula,
    const IntegrationEnv& env);
// Null when Airtable answers 404.
Result<Json> vorn_airtable_get_record(const std::string& appDir, const std::string& baseId,
                                      const std::string& tableId, const std::string& recordId,
                                      const IntegrationEnv& env);
Result<Json> vorn_airtable_update_record(const std::string& appDir, const std::string& baseId,
                                         const std::string& tableId, const std::string& recordId,
                                         const Json& fields, const IntegrationEnv& env);
Result<Json> vorn_airtable_create_record(const std::string& appDir, const std::string& baseId,
                                         const std::string& tableId, const Json& fields,
                                         const IntegrationEnv& env);

// ---- Feedback ----------------------------------------------------------------------------------

struct FeedbackSubmission {
  std::string bridgeUrl;
  std::string configUrl;
  std::string formId;
  std::string title;
  std::vector<std::string> labels;
  std::map<std::string, Json> fields;
  std::vector<std::string> fieldOrder;
  std::map<std::string, std::string> fieldLabels;
};

struct FeedbackReceipt {
  std::optional<std::string> url;
};

// The error text of a failed reply: the service's messages, else "The feedback service
// returned {}." with the status.
std::string feedback_error_text(int status, std::string_view body);
Result<Json> vorn_feedback_config(const std::string& bridgeUrl, const std::string& configUrl,
                                  const IntegrationEnv& env);
Result<FeedbackReceipt> vorn_feedback_submit(const FeedbackSubmission& submission,
                                             const IntegrationEnv& env);

// ---- Connector bundle for the AI desktop client -----------------------------------------------

struct ClaudeDesktopStatus {
  bool claudeDetected = false;
  std::string bundlePath;
  bool bundlePresent = false;
  std::string serverPath;
  bool serverPresent = false;
  bool installed = false;
  std::optional<std::string> installedLibraryId;
};

struct ClaudeDesktopEnv {
  SettingsPaths paths;
  // The folder of the running program; none: asked of the operating system.
  std::optional<std::filesystem::path> program_dir;
  // The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config); none when unknown.
  std::optional<std::filesystem::path> config_dir;
  // Opens the client's link with the desktop's handler; shows a file in the file manager.
  std::function<Status(const std::string& url)> open_link;
  std::function<Status(const std::filesystem::path& file)> reveal;

  static ClaudeDesktopEnv from_system();
};

// The connector program's file name beside the desktop program.
inline constexpr std::string_view kConnectorProgram = "vorn_mcp";
// The manifest of the bundle, as written into it.
std::string bundle_manifest_text(std::string_view library_id);
std::filesystem::path claude_bundle_path(const ClaudeDesktopEnv& env);
Result<std::filesystem::path> connector_server_path(const ClaudeDesktopEnv& env);
// The first object named "vorn", depth first, members in key order.
const Json* find_named_object(const Json& value);
std::optional<std::string> find_library_id_env(const Json& value);

Result<ClaudeDesktopStatus> vorn_claude_desktop_status(const ClaudeDesktopEnv& env);
Result<ClaudeDesktopStatus> vorn_claude_desktop_install(const std::string& libraryId,
                                                        const ClaudeDesktopEnv& env);
Status vorn_claude_desktop_reveal_bundle(const ClaudeDesktopEnv& env);

}  // namespace vorn::integrations

// ---- How the records read and write ------------------------------------------------------------

namespace vorn {

template <>
struct RecordTraits<integrations::ChatSettings> {
  static constexpr std::string_view name = "ChatSettings";
  static const auto& fields() {
    using R = integrations::ChatSettings;
    static const auto f = std::make_tuple(field("provider", &R::provider).defaults_to("openai"),
                                          field("apiKey", &R::apiKey).defaults_to(""),
                                          field("model", &R::model).defaults_to("gpt-4o-mini"));
    return f;
  }
};

template <>
struct RecordTraits<integrations::ChatReply> {
  static constexpr std::string_view name = "ChatReply";
  static const auto& fields() {
    using R = integrations::ChatReply;
    static const auto f =
        std::make_tuple(field("summary", &R::summary), field("content", &R::content));
    return f;
  }
};

template <>
struct RecordTraits<integrations::ExtractionColumn> {
  static constexpr std::string_view name = "ExtractionColumn";
  static const auto& fields() {
    using R = integrations::ExtractionColumn;
    static const auto f = std::make_tuple(field("title", &R::title), field("type", &R::type),
                                          field("description", &R::description));
    return f;
  }
};

template <>
struct RecordTraits<integrations::ExtractionMessage> {
  static constexpr std::string_view name = "ExtractionMessage";
  static const auto& fields() {
    using R = integrations::ExtractionMessage;
    static const auto f = std::make_tuple(
        field("sender", &R::sender), field("timestamp", &R::timestamp), field("text", &R::text));
    return f;
  }
};

template <>
struct RecordTraits<integrations::ExtractionResult> {
  static constexpr std::string_view name = "ExtractionResult";
  static const auto& fields() {
    using R = integrations::ExtractionResult;
    static const auto f =
        std::make_tuple(field("rows", &R::rows), field("parseFailed", &R::parseFailed));
    return f;
  }
};

template <>
struct RecordTraits<integrations::SlackSettings> {
  static constexpr std::string_view name = "SlackSettings";
  static const auto& fields() {
    using R = integrations::SlackSettings;
    static const auto f = std::make_tuple(field("token", &R::token).defaults_to(""));
    return f;
  }
};

template <>
struct RecordTraits<integrations::AirtableSettings> {
  static constexpr std::string_view name = "AirtableSettings";
  static const auto& fields() {
    using R = integrations::AirtableSettings;
    static const auto f = std::make_tuple(field("token", &R::token).defaults_to(""));
    return f;
  }
};

template <>
struct RecordTraits<integrations::SlackHistoryFilter> {
  static constexpr std::string_view name = "SlackHistoryFilter";
  static const auto& fields() {
    using R = integrations::SlackHistoryFilter;
    static const auto f = std::make_tuple(field("senderIds", &R::senderIds).defaults_to({}),
                                          field("recipientIds", &R::recipientIds).defaults_to({}));
    return f;
  }
};

template <>
struct RecordTraits<integrations::FeedbackSubmission> {
  static constexpr std::string_view name = "FeedbackSubmission";
  static const auto& fields() {
    using R = integrations::FeedbackSubmission;
    static const auto f =
        std::make_tuple(field("bridgeUrl", &R::bridgeUrl), field("configUrl", &R::configUrl),
                        field("formId", &R::formId), field("title", &R::title),
                        field("labels", &R::labels).defaults_to({}), field("fields", &R::fields),
                        field("fieldOrder", &R::fieldOrder), field("fieldLabels", &R::fieldLabels));
    return f;
  }
};

template <>
struct RecordTraits<integrations::FeedbackReceipt> {
  static constexpr std::string_view name = "FeedbackReceipt";
  static const auto& fields() {
    using R = integrations::FeedbackReceipt;
    static const auto f = std::make_tuple(field("url", &R::url));
    return f;
  }
};

template <>
struct RecordTraits<integrations::ClaudeDesktopStatus> {
  static constexpr std::string_view name = "ClaudeDesktopStatus";
  static const auto& fields() {
    using R = integrations::ClaudeDesktopStatus;
    static const auto f = std::make_tuple(
        field("claudeDetected", &R::claudeDetected), field("bundlePath", &R::bundlePath),
        field("bundlePresent", &R::bundlePresent), field("serverPath", &R::serverPath),
        field("serverPresent", &R::serverPresent), field("installed", &R::installed),
        field("installedLibraryId", &R::installedLibraryId));
    return f;
  }
};

}  // namespace vorn
