// Command bodies: Chat assistant, Slack, Airtable, feedback and the AI client connector. Each
// reads its surroundings afresh (settings folders, credential store, service addresses).
#include "app/commands/command_kit.h"
#include "app/integrations/integrations.h"

namespace vorn::commands {
namespace integration {

namespace in = vorn::integrations;

// Built again for each call, on the thread that runs the body: the caller's own for a synchronous
// row, a pool thread for an asynchronous one. Several calls may therefore be in from_system() at
// the same time.
in::IntegrationEnv env() { return in::IntegrationEnv::from_system(); }

// Lists of outside objects as one JSON array.
Result<Json> as_array(Result<std::vector<Json>> items) {
  // An error passes through unchanged and no partial list is sent; a successful but empty list
  // becomes an empty array, not null.
  if (!items) return std::move(items).error();
  return Json(std::move(items).value());
}

// The settings bodies have kSync rows, so dispatch_command runs them before it returns and the
// caller's thread waits until they end. Slow work added here would hold up that thread.
Result<ChatSettings> vorn_get_chat_settings(const std::string& appDir) {
  return in::vorn_get_chat_settings(appDir, env());
}
// The settings record is decoded before this body starts, so a value of the wrong shape ends the
// call without reaching the write below. Success is answered with null.
Status vorn_set_chat_settings(const std::string& appDir, const ChatSettings& settings) {
  return in::vorn_set_chat_settings(appDir, settings, env());
}
Result<SlackSettings> vorn_get_slack_settings(const std::string& appDir) {
  return in::vorn_get_slack_settings(appDir, env());
}
Status vorn_set_slack_settings(const std::string& appDir, const SlackSettings& settings) {
  return in::vorn_set_slack_settings(appDir, settings, env());
}
Result<AirtableSettings> vorn_get_airtable_settings(const std::string& appDir) {
  return in::vorn_get_airtable_settings(appDir, env());
}
Status vorn_set_airtable_settings(const std::string& appDir, const AirtableSettings& settings) {
  return in::vorn_set_airtable_settings(appDir, settings, env());
}
// The handle is not used, but as a parameter it still has to be filled: a call whose context has
// no app fails before the body runs. It reads no key, so the row lists none.
Result<in::ClaudeDesktopStatus> vorn_claude_desktop_status(AppHandle& /*app*/) {
  return in::vorn_claude_desktop_status(in::ClaudeDesktopEnv::from_system());
}
// A handle does not advance the key index. Here app and libraryId both get index 0, app ignores
// it, and libraryId reads keys[0], the row's single key.
Result<in::ClaudeDesktopStatus> vorn_claude_desktop_install(AppHandle& /*app*/,
                                                            const std::string& libraryId) {
  return in::vorn_claude_desktop_install(libraryId, in::ClaudeDesktopEnv::from_system());
}
Status vorn_claude_desktop_reveal_bundle(AppHandle& /*app*/) {
  return in::vorn_claude_desktop_reveal_bundle(in::ClaudeDesktopEnv::from_system());
}
// These eight keys fill kMaxKeys, so a ninth would not compile while that limit stands. The
// optional parameters are empty when their key is absent or null; the other four keys must be
// present.
Result<in::ChatReply> vorn_chat_completion(
    const std::string& appDir, const std::string& prompt, const std::string& context,
    bool requireWholeDocument, const std::optional<std::vector<std::string>>& headingTrail,
    const std::optional<std::string>& surroundingText,
    const std::optional<std::string>& documentTitle,
    const std::optional<std::string>& documentDescription) {
  // The request is filled by position. Several neighbours share a type, so swapping two of them,
  // such as prompt and context, would still compile and send the wrong text.
  return in::vorn_chat_completion(
      appDir,
      in::ChatEditRequest{prompt, context, requireWholeDocument, headingTrail, surroundingText,
                          documentTitle, documentDescription},
      env());
}
// The name does not start with "vorn_chat_", so the pool table in dispatch.cc lists it in full.
// Under another name it could fall through to the shared runtime.
Result<std::string> vorn_classify_chat_intent(
    const std::string& appDir, const std::string& prompt,
    const std::optional<std::string>& documentTitle,
    const std::optional<std::string>& documentDescription) {
  return in::vorn_classify_chat_intent(appDir, prompt, documentTitle, documentDescription, env());
}
// Both lists are decoded item by item, and the first item that cannot be read fails the whole call
// before any request is made. The wrapper's error names the key, not the item's position.
Result<in::ExtractionResult> vorn_extract_rows_from_messages(
    const std::string& appDir, const std::string& domainObject,
    const std::vector<ExtractionColumn>& columns, const std::vector<ExtractionMessage>& messages) {
  return in::vorn_extract_rows_from_messages(appDir, domainObject, columns, messages, env());
}
Result<Json> vorn_slack_list_users(const std::string& appDir) {
  return as_array(in::vorn_slack_list_users(appDir, env()));
}
Result<Json> vorn_slack_list_channels(const std::string& appDir) {
  return as_array(in::vorn_slack_list_channels(appDir, env()));
}
// An absent or null cursor arrives as an empty optional, while an empty text arrives as a present
// value and is passed on. isDm and filter have no such default: leaving either out fails the call.
Result<Json> vorn_slack_get_history(const std::string& appDir, const std::string& channelId,
                                    const std::string& oldest,
                                    const std::optional<std::string>& cursor, bool isDm,
                                    const SlackHistoryFilter& filter) {
  return as_array(
      in::vorn_slack_get_history(appDir, channelId, oldest, cursor, isDm, filter, env()));
}
// The reply is a bare number. Failure is reported by rejecting the call, so a zero is still a
// successful answer.
Result<std::uint64_t> vorn_airtable_test_connection(const std::string& appDir) {
  return in::vorn_airtable_test_connection(appDir, env());
}
Result<Json> vorn_airtable_list_bases(const std::string& appDir) {
  return as_array(in::vorn_airtable_list_bases(appDir, env()));
}
Result<Json> vorn_airtable_get_tables(const std::string& appDir, const std::string& baseId) {
  return as_array(in::vorn_airtable_get_tables(appDir, baseId, env()));
}
Result<Json> vorn_airtable_get_records(const std::string& appDir, const std::string& baseId,
                                       const std::string& tableId) {
  return as_array(in::vorn_airtable_get_records(appDir, baseId, tableId, env()));
}
// view and filterByFormula are independent: either may be left out or null without affecting how
// the other is read.
Result<Json> vorn_airtable_get_records_scoped(const std::string& appDir, const std::string& baseId,
                                              const std::string& tableId,
                                              const std::optional<std::string>& view,
                                              const std::optional<std::string>& filterByFormula) {
  return as_array(
      in::vorn_airtable_get_records_scoped(appDir, baseId, tableId, view, filterByFormula, env()));
}
// One record is already a single Json value, so it is returned as it is, without as_array.
Result<Json> vorn_airtable_get_record(const std::string& appDir, const std::string& baseId,
                                      const std::string& tableId, const std::string& recordId) {
  return in::vorn_airtable_get_record(appDir, baseId, tableId, recordId, env());
}
// Any JSON value under `fields` passes decoding, since the Json kind checks no type; only a
// missing key is refused. An ordered call is converted to plain Json first, so the member order of
// the fields is not kept.
Result<Json> vorn_airtable_update_record(const std::string& appDir, const std::string& baseId,
                                         const std::string& tableId, const std::string& recordId,
                                         const Json& fields) {
  return in::vorn_airtable_update_record(appDir, baseId, tableId, recordId, fields, env());
}
Result<Json> vorn_airtable_create_record(const std::string& appDir, const std::string& baseId,
                                         const std::string& tableId, const Json& fields) {
  return in::vorn_airtable_create_record(appDir, baseId, tableId, fields, env());
}
Result<Json> vorn_feedback_config(const std::string& bridgeUrl, const std::string& configUrl) {
  return in::vorn_feedback_config(bridgeUrl, configUrl, env());
}
// The "vorn_feedback_" pool has two threads, shared with vorn_feedback_config; a third call at the
// same time waits for one of them.
Result<in::FeedbackReceipt> vorn_feedback_submit(const FeedbackSubmission& submission) {
  return in::vorn_feedback_submit(submission, env());
}

// Keys pair with the body's non-handle parameters by position. make_entry compares only their
// number, so swapping "baseId" and "tableId" would compile and fill each parameter with the
// other's text. The body's name is also the command's name: it must have 13 to 40 characters for
// find_command to match it, and its prefix selects the service pool of an asynchronous row.
constexpr CommandEntry kRows[] = {
    VORN_SYNC(vorn_get_chat_settings, "appDir"),
    VORN_SYNC(vorn_set_chat_settings, "appDir", "settings"),
    VORN_SYNC(vorn_get_slack_settings, "appDir"),
    VORN_SYNC(vorn_set_slack_settings, "appDir", "settings"),
    VORN_SYNC(vorn_get_airtable_settings, "appDir"),
    VORN_SYNC(vorn_set_airtable_settings, "appDir", "settings"),
    VORN_SYNC(vorn_claude_desktop_status),
    VORN_SYNC(vorn_claude_desktop_install, "libraryId"),
    VORN_SYNC(vorn_claude_desktop_reveal_bundle),
    VORN_ASYNC(vorn_chat_completion, "appDir", "prompt", "context", "requireWholeDocument",
               "headingTrail", "surroundingText", "documentTitle", "documentDescription"),
    VORN_ASYNC(vorn_classify_chat_intent, "appDir", "prompt", "documentTitle",
               "documentDescription"),
    VORN_ASYNC(vorn_extract_rows_from_messages, "appDir", "domainObject", "columns", "messages"),
    VORN_ASYNC(vorn_slack_list_users, "appDir"),
    VORN_ASYNC(vorn_slack_list_channels, "appDir"),
    VORN_ASYNC(vorn_slack_get_history, "appDir", "channelId", "oldest", "cursor", "isDm", "filter"),
    VORN_ASYNC(vorn_airtable_test_connection, "appDir"),
    VORN_ASYNC(vorn_airtable_list_bases, "appDir"),
    VORN_ASYNC(vorn_airtable_get_tables, "appDir", "baseId"),
    VORN_ASYNC(vorn_airtable_get_records, "appDir", "baseId", "tableId"),
    VORN_ASYNC(vorn_airtable_get_records_scoped, "appDir", "baseId", "tableId", "view",
               "filterByFormula"),
    VORN_ASYNC(vorn_airtable_get_record, "appDir", "baseId", "tableId", "recordId"),
    VORN_ASYNC(vorn_airtable_update_record, "appDir", "baseId", "tableId", "recordId", "fields"),
    VORN_ASYNC(vorn_airtable_create_record, "appDir", "baseId", "tableId", "fields"),
    VORN_ASYNC(vorn_feedback_config, "bridgeUrl", "configUrl"),
    VORN_ASYNC(vorn_feedback_submit, "submission"),
};

}  // namespace integration

// The dispatch table keeps pointers to these rows, so the span must refer to storage that lasts as
// long as the process, as the constexpr array at namespace scope does.
std::span<const CommandEntry> integration_command_rows() { return integration::kRows; }

}  // namespace vorn::commands
