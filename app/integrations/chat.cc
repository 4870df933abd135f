// The chat assistant: its settings (the key in the credential store, provider and model in
// chat-settings.json), the one chat-completions exchange, chat-assisted editing, intent
// classification and row extraction from chat messages.
#include <fmt/format.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "app/integrations/internal.h"
#include "core/files.h"
#include "core/text.h"
#include "net/status_text.h"

namespace vorn::integrations {

namespace {

// Records of the service's reply; every other key is ignored.
struct OpenAiResponseMessage {
  std::string content;
};
struct OpenAiChoice {
  OpenAiResponseMessage message;
};
struct OpenAiChatResponse {
  std::vector<OpenAiChoice> choices;
};

// The model's answer to a row extraction.
struct ExtractedRows {
  // Rows stay as raw JSON objects because their keys are column titles, which differ from list to
  // list, so no fixed record could describe them.
  std::vector<Json> rows;
};

}  // namespace
}  // namespace vorn::integrations

namespace vorn {
// These specialisations belong to namespace vorn, where RecordTraits lives, which is why the
// integrations namespace is closed above and reopened below. They must also come before the first
// parse_record call that uses one of the records.
template <>
struct RecordTraits<integrations::OpenAiResponseMessage> {
  static constexpr std::string_view name = "OpenAiResponseMessage";
  static const auto& fields() {
    // The tuple is built once, on the first call, and lives until the program ends, so the
    // returned reference stays valid.
    static const auto f =
        std::make_tuple(field("content", &integrations::OpenAiResponseMessage::content));
    return f;
  }
};
template <>
struct RecordTraits<integrations::OpenAiChoice> {
  static constexpr std::string_view name = "OpenAiChoice";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("message", &integrations::OpenAiChoice::message));
    return f;
  }
};
template <>
struct RecordTraits<integrations::OpenAiChatResponse> {
  static constexpr std::string_view name = "OpenAiChatResponse";
  static const auto& fields() {
    static const auto f =
        std::make_tuple(field("choices", &integrations::OpenAiChatResponse::choices));
    return f;
  }
};
template <>
struct RecordTraits<integrations::ExtractedRows> {
  static constexpr std::string_view name = "ExtractedRows";
  static const auto& fields() {
    // Each element has to be a JSON object. The default lets a reply of {} read as an empty list
    // of rows instead of failing.
    static const auto f = std::make_tuple(
        field<JsonListCodec<JsonObjectCodec, Json>>("rows", &integrations::ExtractedRows::rows)
            .defaults_to({}));
    return f;
  }
};
}  // namespace vorn

namespace vorn::integrations {

namespace fs = std::filesystem;

namespace {

// Together with the account from chat_key_account this names one stored secret. Changing either
// leaves keys that are already saved unreachable.
constexpr std::string_view kChatKeyService = "vorn-chat";
constexpr std::string_view kChatSettingsFile = "chat-settings.json";
// The three limits are in seconds; request_chat_completion converts them to std::chrono::seconds.
constexpr int kEditTimeout = 180;
// A classification request that fails ends as "list" in vorn_classify_chat_intent, so running into
// this limit does not surface as an error there.
constexpr int kIntentTimeout = 15;
constexpr int kExtractionTimeout = 120;

constexpr std::string_view kNoKeyForEditing =
    "No API key configured for the Chat plugin. Set one in Settings > Plugins > Chat.";
constexpr std::string_view kNoKeyForExtraction =
    "No API key configured for the Chat plugin. Set one in Settings > Plugins > Chat \u2014 it's "
    "reused here for Slack sync's message extraction.";

// Used when requireWholeDocument is set. The content section is taken as the entire new text, so a
// partial answer would drop the rest of the document.
constexpr std::string_view kDocumentEditPrompt =
    "You edit or answer questions about the given document. When you edit it, the <<<CONTENT>>> "
    "section must hold the ENTIRE document with your changes applied \u2014 never a partial "
    "snippet, excerpt, or diff, even if the instruction only concerns one part of it.";

// Used when only a passage is sent. The background it speaks of is the heading trail and
// surrounding text that build_chat_user_message places before the passage.
constexpr std::string_view kPassageEditPrompt =
    "You edit or answer questions about the given passage. Section headings and surrounding "
    "lines may be supplied to show where the passage sits in the wider document \u2014 treat "
    "those as background only: never repeat them, and never include them in your reply. When "
    "you edit the passage, preserve its own markdown structure \u2014 headings, list markers, "
    "emphasis and indentation \u2014 unless the instruction asks you to change it. The "
    "<<<CONTENT>>> section replaces the passage exactly.";

// The section markers spelled out here must match kSummaryMarker and kContentMarker character for
// character, since parse_chat_reply searches for those. Omitting the content section is how the
// model signals "no change", which the parser turns into an absent content.
constexpr std::string_view kReplyFormatPrompt =
    "Reply in exactly this format:\n<<<SUMMARY>>>\nOne or two sentences describing what you "
    "changed \u2014 or, if the request was a question rather than an edit, your answer to "
    "it.\n<<<CONTENT>>>\nThe revised text.\n\nOmit the <<<CONTENT>>> section entirely whenever "
    "the request did not call for a change: a question, a request for advice, or anything you "
    "could not do. Never include it empty, and never include it holding text you did not "
    "change. Put nothing outside these two sections, and do not wrap either in markdown code "
    "fences.";

// The two answer words are the ones intent_from_answer looks for, and its rule for unclear answers
// is the same as the one stated here: "list".
constexpr std::string_view kIntentClassifierPrompt =
    "You classify a user's instruction about a table of rows. Answer with exactly one word, "
    "lowercase, no punctuation: \"row\" if the instruction concerns adding, editing or asking "
    "about ONE row (or a row the user will describe in the instruction itself), or \"list\" if "
    "it concerns many rows, the table as a whole, sorting, filtering, summarising, deleting "
    "several rows, or anything needing existing row data. When unsure, answer \"list\".";

// The two halves of the extraction prompt around the domain object.
constexpr std::string_view kRowExtractionBefore =
    "You watch a chat channel on behalf of a list-tracking app and look for messages that "
    "describe a new ";
// Starts with a full stop because the domain object ends the sentence before it: "bug report"
// gives "describe a new bug report. Only messages that...". The JSON shape it demands is the one
// ExtractedRows reads, so the key "rows" must stay the same in both.
constexpr std::string_view kRowExtractionAfter =
    ". Only messages that clearly describe one should produce a row \u2014 ordinary "
    "conversation, questions, and small talk should not. Never invent information a message "
    "doesn't contain \u2014 leave a column out of a row entirely rather than guessing a value. "
    "The list's columns (title, type, and an optional description, given below) are the fields "
    "such a row can have. For a column whose type is a select, reply with the option's label "
    "text, not an internal id. Reply with ONLY a JSON object of the exact shape {\"rows\": "
    "[{\"<column title>\": \"<value>\", ...}, ...]} \u2014 one entry per matching message, using "
    "column titles exactly as given as the keys. If no message matches, reply {\"rows\": []}.";

constexpr std::string_view kSummaryMarker = "<<<SUMMARY>>>";
constexpr std::string_view kContentMarker = "<<<CONTENT>>>";
constexpr std::string_view kFence = "```";

fs::path chat_settings_path(const std::string& appDir) {
  return fs::path(appDir) / kChatSettingsFile;
}

// Each application directory has its own key, found by the folder's full path.
std::string chat_key_account(const std::string& appDir) {
  // Works on the text of the path alone: "/home/a/../b/" becomes "/home/b/" and then "/home/b", so
  // different spellings of one folder share a key. Symbolic links are not resolved, so a folder
  // reached through a link has an account of its own. The size check in the loop keeps the root
  // "/" from becoming empty.
  std::string path = fs::absolute(fs::path(appDir)).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// chat-settings.json as it stands; the defaults when it does not exist.
Result<ChatSettings> read_chat_settings_file(const std::string& appDir) {
  const fs::path path = chat_settings_path(appDir);
  struct stat st {};
  // When stat fails the defaults are returned; once the file has been found, a failure to read or
  // parse it is reported as an error.
  if (::stat(path.c_str(), &st) != 0) return ChatSettings{};
  auto text = read_file(path);
  if (!text) return std::move(text).error();
  if (!is_valid_utf8(*text)) return make_error("stream did not contain valid UTF-8");
  auto settings = parse_record<ChatSettings>(*text);
  // An older file may still hold the key as one of its values, so the parser's message goes
  // through without_found_value before it is passed on.
  if (!settings) return make_error(without_found_value(settings.message()));
  return settings;
}

platform::CredentialStore& credential_store(const IntegrationEnv& env) {
  // The store is borrowed from the environment and dereferenced without a check, so
  // env.settings.credentials must be set before any chat command runs.
  return *env.settings.credentials;
}

// Both ends are included, so 200 and 299 pass, while a redirect such as 302 counts as a failure.
bool is_success(int status) { return status >= 200 && status <= 299; }

// Builds the JSON for one exchange: the model and exactly two messages, the system text first and
// the user's text second.
std::string chat_request_body(const ChatSettings& settings, const std::string& system_text,
                              const std::string& user_text, bool json_reply) {
  std::string out;
  JsonWriter w(out, false);
  w.begin_object();
  w.key("model");
  w.string(settings.model);
  w.key("messages");
  w.begin_array();
  // The pairs hold references to the two texts, so long documents are not copied just to be
  // written out; both arguments outlive the loop.
  for (const auto& [role, content] :
       {std::pair<std::string_view, const std::string&>{"system", system_text},
        std::pair<std::string_view, const std::string&>{"user", user_text}}) {
    w.begin_object();
    w.key("role");
    w.string(role);
    w.key("content");
    w.string(content);
    w.end_object();
  }
  w.end_array();
  // Asks the service for a JSON object instead of free text. This mode needs the word JSON
  // somewhere in the messages, which the extraction prompt provides.
  if (json_reply) {
    w.key("response_format");
    w.begin_object();
    w.key("type");
    w.string("json_object");
    w.end_object();
  }
  w.end_object();
  return out;
}

// Steps 1 and 2 of every chat command: the settings, and whether the key is there at all.
struct ChatStart {
  ChatSettings settings;
  // Kept as a flag and not turned into an error here, because callers treat a missing key
  // differently: editing and extraction refuse with their own message, while classification
  // answers "list".
  bool has_key = false;
};
Result<ChatStart> start_chat(const std::string& appDir, const IntegrationEnv& env) {
  auto settings = read_chat_settings(appDir, env);
  if (!settings) return std::move(settings).error();
  // Has to be worked out before the settings are moved into the result on the next line. A key
  // made only of white space counts as missing.
  const bool has_key = !is_blank(settings->apiKey);
  return ChatStart{std::move(settings).value(), has_key};
}

// The result is a view into the caller's text and is valid only as long as that text.
std::string_view trimmed(std::string_view text) { return trim_white_space(text); }

// An absent text and one holding only white space are treated alike, so no label is written with
// nothing after it.
bool present_and_not_blank(const std::optional<std::string>& text) {
  return text && !is_blank(*text);
}

}  // namespace

// ---- Settings ----

std::string chat_settings_file_text(const ChatSettings& settings) {
  // Writes only provider and model. The key is left out because it belongs in the credential
  // store, so saving over an older file that still held a key also removes it from the file.
  std::string out;
  JsonWriter w(out, true);
  w.begin_object();
  w.key("provider");
  w.string(settings.provider);
  w.key("model");
  w.string(settings.model);
  w.end_object();
  return out;
}

// Combines the two sources: provider and model come from the file, the key from the credential
// store. The result holds the real key, so it is meant for making requests; vorn_get_chat_settings
// is the variant that masks it.
Result<ChatSettings> read_chat_settings(const std::string& appDir, const IntegrationEnv& env) {
  auto settings = read_chat_settings_file(appDir);
  if (!settings) return settings;
  auto key = credential_store(env).get_secret(kChatKeyService, chat_key_account(appDir));
  // A store that cannot be read is an error, not a missing key; otherwise the user would be told
  // to set a key that may already be there.
  if (!key) return std::move(key).error();
  // An older file may still hold the key; the store's key wins.
  if (key->has_value()) settings->apiKey = std::move(**key);
  return settings;
}

Result<ChatSettings> vorn_get_chat_settings(const std::string& appDir, const IntegrationEnv& env) {
  auto settings = read_chat_settings(appDir, env);
  // The mask replaces the key only in this returned copy. vorn_set_chat_settings recognises the
  // same form when it comes back.
  if (settings) settings->apiKey = mask_secret(settings->apiKey);
  return settings;
}

// Saves in a fixed order: folder, key, then file. If the store refuses the key, the function
// returns before the settings file is touched, so the old provider and model stay in place.
Status vorn_set_chat_settings(const std::string& appDir, const ChatSettings& settings,
                              const IntegrationEnv& env) {
  std::error_code ec;
  // A folder that already exists is not an error here; the settings file written at the end needs
  // it to be there.
  fs::create_directories(fs::path(appDir), ec);
  if (ec) return make_error(fs_error_text(ec));
  std::string key = settings.apiKey;
  if (key.starts_with(kSecretMask)) {
    // The page sends back the masked form when the key was left alone.
    auto current = read_chat_settings(appDir, env);
    if (!current) return std::move(current).error();
    // The masked text itself must not be stored as the key, so it is resolved against the key now
    // in use. Any text without the mask prefix skips this and is stored as entered.
    key = detail::secret_to_store(key, current->apiKey);
  }
  VORN_TRY(credential_store(env).set_secret(kChatKeyService, chat_key_account(appDir), key));
  return write_file_atomic(chat_settings_path(appDir), chat_settings_file_text(settings));
}

// ---- The exchange ----

Result<std::string> request_chat_completion(const ChatSettings& settings,
                                            const std::string& system_text,
                                            const std::string& user_text, int timeout_seconds,
                                            bool json_reply, const IntegrationEnv& env) {
  // Without a usable base address there is nothing to send, so this is settled before a client or
  // request is built.
  if (!env.bases.chat) return make_error(detail::client_error_text(env.bases.chat.message()));
  const net::Client client;
  net::Request request = detail::make_request("POST", *env.bases.chat + "/v1/chat/completions",
                                              std::chrono::seconds(timeout_seconds));
  request.headers.add("Authorization", "Bearer " + settings.apiKey);
  request.headers.add("Content-Type", "application/json");
  request.body = chat_request_body(settings, system_text, user_text, json_reply);
  // Error texts below may quote what the service or the transport said, which could include the
  // key, so they are scrubbed before leaving this function. The lambda captures by reference and
  // must not outlive the call.
  auto fail = [&](std::string text) {
    return make_error(detail::scrub_secret(text, settings.apiKey));
  };

  auto reply = client.fetch(std::move(request));
  if (!reply) return fail(fmt::format("Request to OpenAI failed: {}", reply.error().text));
  // The stream belongs to `reply`, which must stay alive until the body has been read.
  net::ResponseStream& stream = **reply;
  const int status = stream.head().status;
  // The status is checked before parsing, because an error body does not have the shape of
  // OpenAiChatResponse. A short excerpt of it goes into the message instead.
  if (!is_success(status)) {
    return fail(fmt::format("OpenAI returned {}: {}", net::status_text(status),
                            detail::body_excerpt(stream, settings.apiKey)));
  }
  auto body = stream.read_all();
  // A connection that breaks off in the middle of the body is reported with the same prefix as
  // malformed JSON; the text after the colon tells them apart.
  if (!body) return fail(fmt::format("Failed to parse OpenAI response: {}", body.error().text));
  auto parsed = parse_record<OpenAiChatResponse>(*body);
  if (!parsed) return fail(fmt::format("Failed to parse OpenAI response: {}", parsed.message()));
  // Guards the front() call below, which is undefined on an empty vector. The message is fixed
  // text, so it needs no scrubbing. If there are several choices, only the first is used.
  if (parsed->choices.empty()) return make_error("OpenAI returned no choices");
  return std::move(parsed->choices.front().message.content);
}

// ---- Chat-assisted editing ----

std::string chat_edit_system_text(bool require_whole_document) {
  return fmt::format("{}\n\n{}", require_whole_document ? kDocumentEditPrompt : kPassageEditPrompt,
                     kReplyFormatPrompt);
}

// Puts the parts in a fixed order: metadata, instruction, background, and the text to work on
// last. With the title "Plan", the prompt "Shorten" and a whole document "A", the result is the
// metadata label, "Title: Plan", a blank line, "Instruction: Shorten", a blank line, then
// "Document:" and "A".
std::string build_chat_user_message(const ChatEditRequest& r) {
  std::string out;
  const bool title = present_and_not_blank(r.documentTitle);
  const bool description = present_and_not_blank(r.documentDescription);
  if (title || description) {
    out += "List metadata (background context \u2014 do NOT return this):\n";
    if (title) out += fmt::format("Title: {}\n", *r.documentTitle);
    if (description) out += fmt::format("Description: {}\n", *r.documentDescription);
    out += '\n';
  }
  out += fmt::format("Instruction: {}\n\n", r.prompt);
  // Headings and surrounding text are sent only with a passage. For a whole document they are
  // ignored even when the request carries them.
  if (!r.requireWholeDocument) {
    if (r.headingTrail && !r.headingTrail->empty()) {
      out += fmt::format("Section (background only):\n{}\n\n", fmt::join(*r.headingTrail, "\n"));
    }
    if (present_and_not_blank(r.surroundingText)) {
      out += fmt::format(
          "Surrounding document text (background only \u2014 do NOT return any of this):\n{}\n\n",
          *r.surroundingText);
    }
  }
  // The context is added as it is, with no line break of its own, so the end of the message is the
  // end of the text sent.
  out += fmt::format("{}:\n{}", r.requireWholeDocument ? "Document" : "Passage", r.context);
  return out;
}

// Splits a reply into summary and content, and accepts replies that do not keep to the format. An
// absent content means no edit was proposed; an empty string means the section was there but held
// nothing. Callers must keep the two apart.
ChatReply parse_chat_reply(std::string_view reply) {
  const std::string_view t = trimmed(reply);
  // The first marker decides the split; a later occurrence stays part of the content.
  const std::size_t marker = t.find(kContentMarker);
  if (marker == std::string_view::npos) {
    std::string_view summary = t;
    // A reply with no markers at all is taken whole as the summary, so a plain answer to a
    // question still reaches the user.
    if (summary.starts_with(kSummaryMarker)) summary.remove_prefix(kSummaryMarker.size());
    return ChatReply{std::string(trimmed(summary)), std::nullopt};
  }
  std::string_view before = trimmed(t.substr(0, marker));
  std::string_view after = t.substr(marker + kContentMarker.size());
  if (before.starts_with(kSummaryMarker)) before.remove_prefix(kSummaryMarker.size());
  before = trimmed(before);
  // "<<<SUMMARY>>>\nFixed a typo.\n<<<CONTENT>>>\nNew text" leaves "Fixed a typo." here. When
  // nothing stands before the content marker, the stock sentence keeps the summary from being
  // empty.
  ChatReply out{before.empty() ? "Suggested a revision." : std::string(before), std::string()};

  // Removes only the one line break that ends the marker's line. Further blank lines and
  // indentation belong to the text: "\n  - item" keeps its two spaces, which matter in markdown.
  if (after.starts_with("\r\n")) {
    after.remove_prefix(2);
  } else if (after.starts_with('\n')) {
    after.remove_prefix(1);
  }
  // Trimming serves only to detect a fence. Unfenced content is taken from `after`, so its leading
  // spaces survive.
  const std::string_view fenced = trimmed(after);
  if (!fenced.starts_with(kFence)) {
    out.content = std::string(after);
    return out;
  }
  // The whole first line goes, so a language name after the fence, as in "```markdown", is dropped
  // with it.
  const std::size_t line_end = fenced.find('\n');
  if (line_end == std::string_view::npos) return out;  // an opening fence alone: empty content
  std::string_view inner = fenced.substr(line_end + 1);
  // The closing fence is removed only when it ends the text; if it is missing, everything after
  // the first line is kept. "```md\nA\n```" gives "A\n", whose last line break is then settled by
  // keep_final_line_breaks.
  if (inner.size() >= kFence.size() && inner.ends_with(kFence)) inner.remove_suffix(kFence.size());
  out.content = std::string(inner);
  return out;
}

namespace {

// The run of line breaks at the end of `text` (CR and LF characters).
std::string_view final_line_breaks(std::string_view text) {
  // A text made up only of line breaks is returned whole, and an empty text gives an empty view.
  const std::size_t end = text.find_last_not_of("\r\n");
  return end == std::string_view::npos ? text : text.substr(end + 1);
}

// The reply is trimmed, so a document's final line break would be lost (and the review would
// show its unchanged last line as replaced): the content ends as the text sent ended.
void keep_final_line_breaks(std::optional<std::string>& content, std::string_view sent) {
  // Absent content must stay absent, and empty content must stay empty: adding the sent text's
  // line break would turn a deletion into a blank line.
  if (!content || content->empty()) return;
  // Cuts the reply's own final breaks before adding those of the sent text, so they never pile up.
  // Sent "A\n" with reply "B" gives "B\n"; sent "A" with reply "B\n\n" gives "B".
  content->resize(content->size() - final_line_breaks(*content).size());
  content->append(final_line_breaks(sent));
}

}  // namespace

// Runs one edit from start to finish: settings and key, prompt and message, the exchange, then
// parsing. Once the service has answered, nothing more can fail, since parse_chat_reply accepts
// any text. The result is only a proposal; nothing is written here.
Result<ChatReply> vorn_chat_completion(const std::string& appDir, const ChatEditRequest& request,
                                       const IntegrationEnv& env) {
  auto start = start_chat(appDir, env);
  if (!start) return std::move(start).error();
  if (!start->has_key) return make_error(std::string(kNoKeyForEditing));
  auto content =
      request_chat_completion(start->settings, chat_edit_system_text(request.requireWholeDocument),
                              build_chat_user_message(request), kEditTimeout, false, env);
  if (!content) return std::move(content).error();
  ChatReply reply = parse_chat_reply(*content);
  keep_final_line_breaks(reply.content, request.context);
  return reply;
}

// ---- Intent classification ----

std::string build_intent_user_text(const std::string& prompt,
                                   const std::optional<std::string>& documentTitle,
                                   const std::optional<std::string>& documentDescription) {
  // Only the title, the description and the prompt are sent; no rows are included. The prompt
  // follows without a label, and it is the whole message when there is no metadata.
  std::string out;
  const bool title = present_and_not_blank(documentTitle);
  const bool description = present_and_not_blank(documentDescription);
  if (title || description) {
    out += "List metadata:\n";
    if (title) out += fmt::format("Title: {}\n", *documentTitle);
    if (description) out += fmt::format("Description: {}\n", *documentDescription);
    out += '\n';
  }
  out += prompt;
  return out;
}

// Looks for the words anywhere in the answer, so "Row." still counts as "row". An answer with both
// words, with neither, or with nothing at all gives "list".
std::string intent_from_answer(std::string_view answer) {
  const std::string lower = lower_key(trimmed(answer));
  const bool row = lower.find("row") != std::string::npos;
  const bool list = lower.find("list") != std::string::npos;
  return row && !list ? "row" : "list";
}

// Returns an error only when the settings or the key cannot be read. Every other outcome is "row"
// or "list".
Result<std::string> vorn_classify_chat_intent(const std::string& appDir, const std::string& prompt,
                                              const std::optional<std::string>& documentTitle,
                                              const std::optional<std::string>& documentDescription,
                                              const IntegrationEnv& env) {
  auto start = start_chat(appDir, env);
  if (!start) return std::move(start).error();
  // A missing key is no error here; the edit command reports it when the user's instruction is
  // actually sent.
  if (!start->has_key) return std::string("list");
  auto answer =
      request_chat_completion(start->settings, std::string(kIntentClassifierPrompt),
                              build_intent_user_text(prompt, documentTitle, documentDescription),
                              kIntentTimeout, false, env);
  // The service never makes the classification fail: without an answer it is the whole list.
  if (!answer) return std::string("list");
  return intent_from_answer(*answer);
}

// ---- Row extraction ----

std::string row_extraction_system_text(std::string_view domain_object) {
  std::string out(kRowExtractionBefore);
  out += domain_object;
  out += kRowExtractionAfter;
  return out;
}

Result<std::string> row_extraction_user_text(const std::vector<ExtractionColumn>& columns,
                                             const std::vector<ExtractionMessage>& messages) {
  // Both lists go out as pretty-printed JSON. The prompt refers to the columns as "given below",
  // so they have to be part of this message.
  return fmt::format("Columns:\n{}\n\nMessages:\n{}", record_to_pretty(columns),
                     record_to_pretty(messages));
}

// An empty list means the model found no matching message, while nullopt means its answer could
// not be used. The caller reports the two differently.
std::optional<std::vector<Json>> read_extracted_rows(std::string_view content) {
  // One object, nothing but JSON white space around it; the reader refuses the rest.
  const std::size_t first = content.find_first_not_of(" \t\n\r");
  // Rejects an empty reply, a bare array, and JSON wrapped in prose or a code fence: "Here you go:
  // {...}" starts with "H" and gives nullopt.
  if (first == std::string_view::npos || content[first] != '{') return std::nullopt;
  auto rows = parse_record<ExtractedRows>(content);
  if (!rows) return std::nullopt;
  return std::move(rows->rows);
}

Result<ExtractionResult> vorn_extract_rows_from_messages(
    const std::string& appDir, const std::string& domainObject,
    const std::vector<ExtractionColumn>& columns, const std::vector<ExtractionMessage>& messages,
    const IntegrationEnv& env) {
  auto start = start_chat(appDir, env);
  if (!start) return std::move(start).error();
  // Checked before the empty-message case, so a missing key is reported even when there is nothing
  // to extract.
  if (!start->has_key) return make_error(std::string(kNoKeyForExtraction));
  // With no messages the answer is known to be empty, so no request is made.
  if (messages.empty()) return ExtractionResult{};
  auto user_text = row_extraction_user_text(columns, messages);
  if (!user_text) return std::move(user_text).error();
  auto content = request_chat_completion(start->settings, row_extraction_system_text(domainObject),
                                         *user_text, kExtractionTimeout, true, env);
  if (!content) return std::move(content).error();
  auto rows = read_extracted_rows(*content);
  // An unreadable answer is not an error: the rows are empty and the second member is set, which
  // distinguishes it from a reply that matched nothing.
  if (!rows) return ExtractionResult{{}, true};
  return ExtractionResult{std::move(*rows), false};
}

}  // namespace vorn::integrations
