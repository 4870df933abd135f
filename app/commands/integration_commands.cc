// Command bodies: Chat assistant, Slack, Airtable, feedback and the AI client connector.
// Each body receives its decoded arguments; replace the body with the call of its service.
#include "app/commands/command_kit.h"

namespace vorn::commands {
namespace integration {

Result<Json> vorn_get_chat_settings(const std::string& /*appDir*/) {
  return not_implemented("vorn_get_chat_settings");
}
Result<Json> vorn_set_chat_settings(const std::string& /*appDir*/,
                                    const ChatSettings& /*settings*/) {
  return not_implemented("vorn_set_chat_settings");
}
Result<Json> vorn_get_slack_settings(const std::string& /*appDir*/) {
  return not_implemented("vorn_get_slack_settings");
}
Result<Json> vorn_set_slack_settings(const std::string& /*appDir*/,
                                     const SlackSettings& /*settings*/) {
  return not_implemented("vorn_set_slack_settings");
}
Result<Json> vorn_get_airtable_settings(const std::string& /*appDir*/) {
  return not_implemented("vorn_get_airtable_settings");
}
Result<Json> vorn_set_airtable_settings(const std::string& /*appDir*/,
                                        const AirtableSettings& /*settings*/) {
  return not_implemented("vorn_set_airtable_settings");
}
Result<Json> vorn_claude_desktop_status(AppHandle& /*app*/) {
  return not_implemented("vorn_claude_desktop_status");
}
Result<Json> vorn_claude_desktop_install(AppHandle& /*app*/, const std::string& /*libraryId*/) {
  return not_implemented("vorn_claude_desktop_install");
}
Result<Json> vorn_claude_desktop_reveal_bundle(AppHandle& /*app*/) {
  return not_implemented("vorn_claude_desktop_reveal_bundle");
}
Result<Json> vorn_chat_completion(const std::string& /*appDir*/, const std::string& /*prompt*/,
                                  const std::string& /*context*/, bool /*requireWholeDocument*/,
                                  const std::optional<std::vector<std::string>>& /*headingTrail*/,
                                  const std::optional<std::string>& /*surroundingText*/,
                                  const std::optional<std::string>& /*documentTitle*/,
                                  const std::optional<std::string>& /*documentDescription*/) {
  return not_implemented("vorn_chat_completion");
}
Result<Json> vorn_classify_chat_intent(const std::string& /*appDir*/, const std::string& /*prompt*/,
                                       const std::optional<std::string>& /*documentTitle*/,
                                       const std::optional<std::string>& /*documentDescription*/) {
  return not_implemented("vorn_classify_chat_intent");
}
Result<Json> vorn_extract_rows_from_messages(const std::string& /*appDir*/,
                                             const std::string& /*domainObject*/,
                                             const std::vector<ExtractionColumn>& /*columns*/,
                                             const std::vector<ExtractionMessage>& /*messages*/) {
  return not_implemented("vorn_extract_rows_from_messages");
}
Result<Json> vorn_slack_list_users(const std::string& /*appDir*/) {
  return not_implemented("vorn_slack_list_users");
}
Result<Json> vorn_slack_list_channels(const std::string& /*appDir*/) {
  return not_implemented("vorn_slack_list_channels");
}
Result<Json> vorn_slack_get_history(const std::string& /*appDir*/, const std::string& /*channelId*/,
                                    const std::string& /*oldest*/,
                                    const std::optional<std::string>& /*cursor*/, bool /*isDm*/,
                                    const SlackHistoryFilter& /*filter*/) {
  return not_implemented("vorn_slack_get_history");
}
Result<Json> vorn_airtable_test_connection(const std::string& /*appDir*/) {
  return not_implemented("vorn_airtable_test_connection");
}
Result<Json> vorn_airtable_list_bases(const std::string& /*appDir*/) {
  return not_implemented("vorn_airtable_list_bases");
}
Result<Json> vorn_airtable_get_tables(const std::string& /*appDir*/,
                                      const std::string& /*baseId*/) {
  return not_implemented("vorn_airtable_get_tables");
}
Result<Json> vorn_airtable_get_records(const std::string& /*appDir*/, const std::string& /*baseId*/,
                                       const std::string& /*tableId*/) {
  return not_implemented("vorn_airtable_get_records");
}
Result<Json> vorn_airtable_get_records_scoped(
    const std::string& /*appDir*/, const std::string& /*baseId*/, const std::string& /*tableId*/,
    const std::optional<std::string>& /*view*/,
    const std::optional<std::string>& /*filterByFormula*/) {
  return not_implemented("vorn_airtable_get_records_scoped");
}
Result<Json> vorn_airtable_get_record(const std::string& /*appDir*/, const std::string& /*baseId*/,
                                      const std::string& /*tableId*/,
                                      const std::string& /*recordId*/) {
  return not_implemented("vorn_airtable_get_record");
}
Result<Json> vorn_airtable_update_record(const std::string& /*appDir*/,
                                         const std::string& /*baseId*/,
                                         const std::string& /*tableId*/,
                                         const std::string& /*recordId*/, const Json& /*fields*/) {
  return not_implemented("vorn_airtable_update_record");
}
Result<Json> vorn_airtable_create_record(const std::string& /*appDir*/,
                                         const std::string& /*baseId*/,
                                         const std::string& /*tableId*/, const Json& /*fields*/) {
  return not_implemented("vorn_airtable_create_record");
}
Result<Json> vorn_feedback_config(const std::string& /*bridgeUrl*/,
                                  const std::string& /*configUrl*/) {
  return not_implemented("vorn_feedback_config");
}
Result<Json> vorn_feedback_submit(const FeedbackSubmission& /*submission*/) {
  return not_implemented("vorn_feedback_submit");
}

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

std::span<const CommandEntry> integration_command_rows() { return integration::kRows; }

}  // namespace vorn::commands
